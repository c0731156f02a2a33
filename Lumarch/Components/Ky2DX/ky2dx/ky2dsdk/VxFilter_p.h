/*
 * Defines the member template that draws a filter's indexed quad with a given program and source
 * texture. The body has to be visible wherever a filter calls it with its own lambda, which is why
 * it lives in a header that the filter sources include.
 */
#pragma once
// The single-pass draw shared by the filters (not for other libraries).
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

template <typename SetUniforms>
void VxFilterBase::drawQuad(VxProgram& program, int sourceTexture, SetUniforms setUniforms) {
  if (!positionBuffer_ || !texcoordBuffer_ || !indexBuffer_) return;
  program.use();
  glUniformMatrix4fv(program.uniformLocation("u_Project"), 1, GL_FALSE, projection_.m);
  const int pos = program.attributeLocation("a_Position");
  const int tex = program.attributeLocation("a_Texcoord");
  // A location is -1 when the linked program has no such active attribute; that array is then
  // skipped.
  if (pos >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  if (tex >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, texcoordBuffer_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(tex));
    glVertexAttribPointer(static_cast<GLuint>(tex), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(sourceTexture));
  glUniform1i(program.uniformLocation("SamplerRGBA"), 0);
  // The callback runs with the program in use, as glUniform calls require, and after the source is
  // bound to unit 0; it may bind further units.
  setUniforms();
  // With an index buffer bound, the null pointer in the draw call means offset 0 into it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->bufferId(0));
  glDrawElements(primitive_, static_cast<GLsizei>(indexCount_), indexType_, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  if (tex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(tex));
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace ky2d
