#pragma once
// The shader library of the GPU front on the compute stand-in: C++ kernels under the names the kernels ask for,
// computing what the CPU layers compute.
//
// Image layout seen by the kernels: float images are planar (CNNDimension), 8-bit images hold interleaved pixels.
// Every kernel splits its output evenly over the threads of the dispatch (so any grid covers it), writes zeros in
// the output's border, treats reads outside the input's content as zero, and does nothing when a bound buffer is
// smaller than its dimensions record says.
#include <memory>

#include "platform/compute/Compute.h"

namespace kelvo {

// Convolution and deconvolution families ("convolution_IC_OC_KH_KW_SH_SW_PH_PW_DH_DW_[bn_][prelu_]pack_I_O"),
// "eltwise_exp_sigmoid_C_pack_P", "resize_rgba888_rgba888", "resize_float_C_pack_I_O",
// "make_border_L_T_R_B_C_pack_I_O", "add_padding_pack_I_O", "scale_4_3", "channel_pack_plane",
// "color_convert_rgba_ycrcb_pack_P", "color_convert_ycrcb_rgba_pack_P" and "sigmoid".
std::shared_ptr<platform::compute::Library> make_kelvo_shader_library();

}  // namespace kelvo
