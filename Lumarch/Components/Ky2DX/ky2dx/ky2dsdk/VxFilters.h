#pragma once
// The concrete filters. Blur and haze are two-pass (an intermediate canvas); the others draw one pass. Setters that
// accept a change clear the processed flag; the animated ones ignore changes below a threshold (blur and haze
// radius 0.5, track length 0.1, grey strength 0.02) so that slow ramps do not re-render every frame. Filters that
// need a second texture copy their input through until they get it. GL thread only.
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"

namespace ky2d {

class VxCanvas1;
class VxProgram;

class VxBlurFilter : public VxFilterBase {
 public:
  VxBlurFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxBlurFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  // Radii over 10 spread 10 samples each side further apart (spacing = radius / 10).
  void setRadius(float radius);
  float radius() const { return radius_; }
  float kernelRadius() const { return kernelRadius_; }
  float spacing() const { return spacing_; }
  bool process(float dt) override;

 protected:
  void onSetup() override;
  void onResize() override;
  void onRelease() override;
  void render(int) override {}
  virtual void drawPass(VxProgram& program, int sourceTexture);
  virtual int horizontalProgram() const;
  virtual int verticalProgram() const;
  virtual bool canRender() const { return true; }

  std::shared_ptr<VxCanvas1> passCanvas_;
  float radius_ = 3.0f;
  float kernelRadius_ = 3.0f;
  float spacing_ = 1.0f;
};

// A blur whose radius follows a radius map: black stays sharp, white gets the full radius.
class VxHazeFilter : public VxBlurFilter {
 public:
  VxHazeFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxHazeFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setMaxRadius(float radius);
  float maxRadius() const { return radius_; }
  void setRadiusTexture(int texture);
  int radiusTexture() const { return radiusTexture_; }

 protected:
  void drawPass(VxProgram& program, int sourceTexture) override;
  int horizontalProgram() const override;
  int verticalProgram() const override;
  bool canRender() const override { return radiusTexture_ > 0; }

 private:
  int radiusTexture_ = 0;
};

class VxGrayFilter : public VxFilterBase {
 public:
  VxGrayFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxGrayFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setStrength(float strength);
  float strength() const { return strength_; }

 protected:
  void onSetup() override {}
  void onResize() override {}
  void onRelease() override {}
  void render(int inputTextureId) override;

 private:
  VxVec3 rgb2gray_{0.299f, 0.587f, 0.114f};
  float strength_ = 1.0f;
};

class VxTrackFilter : public VxFilterBase {
 public:
  VxTrackFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxTrackFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setDirectionVector(const VxVec2& direction);
  void setDirectionVector(float x, float y) { setDirectionVector(VxVec2(x, y)); }
  void setDirection(float radians);
  void setLength(float length);
  void setSections(int sections);
  const VxVec2& direction() const { return direction_; }
  float length() const { return length_; }
  int sections() const { return sections_; }

 protected:
  void onSetup() override {}
  void onResize() override {}
  void onRelease() override {}
  void render(int inputTextureId) override;

 private:
  VxVec2 direction_{1, 1};
  float length_ = 9.0f;
  int sections_ = 9;
};

// Colour look-up through a 512 x 512 table of 8 x 8 tiles.
class VxColourFilter : public VxFilterBase {
 public:
  VxColourFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxColourFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setIntensity(float intensity);
  void setColourTexture(int texture);

 protected:
  void onSetup() override {}
  void onResize() override {}
  void onRelease() override {}
  void render(int inputTextureId) override;

 private:
  float intensity_ = 1.0f;
  int colourTexture_ = 0;
};

class VxTwistFilter : public VxFilterBase {
 public:
  VxTwistFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxTwistFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setIntensity(float intensity);
  void setTwistTexture(int texture);

 protected:
  void onSetup() override {}
  void onResize() override {}
  void onRelease() override {}
  void render(int inputTextureId) override;

 private:
  float intensity_ = 100.0f;
  int twistTexture_ = 0;
};

class VxInciseFilter : public VxFilterBase {
 public:
  VxInciseFilter(const VxVec2& outputSize, const VxVec2& inputSize);
  VxInciseFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight);
  void setInciseTexture(int texture);
  void setSepaRate(float rate);
  void setHoriRate(float rate);
  void setVertRate(float rate);

 protected:
  void onSetup() override {}
  void onResize() override {}
  void onRelease() override {}
  void render(int inputTextureId) override;

 private:
  int inciseTexture_ = 0;
  float sepaRate_ = 0.5f;
  float horiRate_ = 10.0f;
  float vertRate_ = 10.0f;
};

// A filter with a fragment shader that comes with a template. Shader text is outside input: it reaches the GL only
// when the engine's owner has marked the template as trusted (setTrusted); an untrusted filter copies its input.
class VxVariousFilter : public VxFilterBase {
 public:
  VxVariousFilter(const char* fragmentSource, const VxVec2& outputSize, const VxVec2& inputSize);
  VxVariousFilter(int outputWidth, int outputHeight, int inputWidth, int inputHeight, const char* fragmentSource);
  void setIntensity(float intensity);
  void setVariousTexture(int texture);
  // Takes effect at the next setup.
  void setTrusted(bool trusted) { trusted_ = trusted; }
  bool isTrusted() const { return trusted_; }
  bool hasProgram() const { return program_ != nullptr; }

 protected:
  void onSetup() override;
  void onResize() override {}
  void onRelease() override;
  void render(int inputTextureId) override;

 private:
  std::string fragmentSource_;
  float intensity_ = 1.0f;
  int variousTexture_ = 0;
  std::shared_ptr<VxProgram> program_;
  bool trusted_ = false;
};

}  // namespace ky2d
