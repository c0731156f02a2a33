/*
 * Supplies the engine tests with weights, networks and expected results. The builder methods add
 * one record per call to a shared model_res, fill its raw blocks and call refresh_views last;
 * bytes() turns everything added so far into a stream. That stream and a text from describe go
 * into load, which must succeed before run. The output of run can then be compared with the ref_
 * functions, which compute layers with plain loops over dense arrays.
 */
#include "kelvo/tests/test_net.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <sstream>

namespace kelvo::test {

// Each call seeds its own generator, so equal arguments give equal values whatever ran before.
std::vector<float> random_floats(size_t n, uint32_t seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

namespace {
// res.records owns the new record, while by_name and the returned pointer only refer to it; moving
// the unique_ptr leaves the object where it is. Adding a name twice keeps both records and points
// by_name at the later one.
template <typename T>
T* add(model_res& res, const std::string& layer) {
  auto rec = std::make_unique<T>();
  T* raw = rec.get();
  raw->entry_name = layer;
  res.by_name[layer] = raw;
  res.records.push_back(std::move(rec));
  return raw;
}
}  // namespace

WeightsBuilder& WeightsBuilder::conv(const std::string& layer, const std::vector<float>& w,
                                     const std::vector<float>* bias) {
  auto* r = add<conv_layer_data>(res_, layer);
  r->name = layer;
  r->has_bias = bias ? 1 : 0;
  r->weights_raw.set_floats(w.data(), w.size());
  if (bias) r->bias_raw.set_floats(bias->data(), bias->size());
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::prelu(const std::string& layer, const std::vector<float>& slopes) {
  auto* r = add<prelu_layer_data>(res_, layer);
  r->name = layer;
  r->slopes_raw.set_floats(slopes.data(), slopes.size());
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::inner_product(const std::string& layer, const std::vector<float>& w,
                                              const std::vector<float>& b) {
  auto* r = add<innerproduct_data>(res_, layer);
  r->name = layer;
  r->weights_raw.set_floats(w.data(), w.size());
  r->bias_raw.set_floats(b.data(), b.size());
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::batchnorm(const std::string& layer, const std::vector<float>& scale,
                                          const std::vector<float>& shift, int32_t type) {
  // 43 selects the instbn record, any other type the plain one; both are filled through the same
  // batchnorm_layer_data pointer.
  batchnorm_layer_data* r = type == 43 ? static_cast<batchnorm_layer_data*>(add<instbn_layer_data>(res_, layer))
                                       : add<batchnorm_layer_data>(res_, layer);
  r->scale_raw.set_floats(scale.data(), scale.size());
  r->shift_raw.set_floats(shift.data(), shift.size());
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::batchnorm_ex(const std::string& layer, const std::vector<float>& mean,
                                             const std::vector<float>& variance, float factor) {
  auto* r = add<batchnormex_layer_data>(res_, layer);
  r->name = layer;
  r->has_factor = 1;
  r->mean_raw.set_floats(mean.data(), mean.size());
  r->variance_raw.set_floats(variance.data(), variance.size());
  r->factor_raw.set_floats(&factor, 1);
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::scale(const std::string& layer, const std::vector<float>& s,
                                      const std::vector<float>* bias) {
  auto* r = add<scale_layer_data>(res_, layer);
  r->name = layer;
  r->has_bias = bias ? 1 : 0;
  r->scale_raw.set_floats(s.data(), s.size());
  if (bias) r->bias_raw.set_floats(bias->data(), bias->size());
  r->refresh_views();
  return *this;
}

WeightsBuilder& WeightsBuilder::values(const std::string& layer, int32_t type, const std::vector<float>& v) {
  add_layer_data* r =
      type == 42 ? static_cast<add_layer_data*>(add<mul_layer_data>(res_, layer)) : add<add_layer_data>(res_, layer);
  r->values_raw.set_floats(v.data(), v.size());
  r->refresh_views();
  return *this;
}

std::string WeightsBuilder::bytes() {
  std::ostringstream out;
  write_model_stream_to(&res_, out);
  return out.str();
}

LoadedNet::~LoadedNet() {
  // The instance goes first, as it keeps pointers into the controller's description. The
  // controller made in the constructor is deleted even when loading failed and inst is still null.
  if (inst) destroy_inst(&handle, inst);
  delete_ctrl(&handle);
}

int32_t LoadedNet::load(const std::string& description, const std::string& weights) {
  // The weights are binary and may contain zero bytes, so their size is passed along; the
  // description ends at its first NUL.
  int32_t r = init_ctrl_from_memory(&handle, description.c_str(), weights.data(), weights.size());
  if (r != kOk) return r;
  return create_inst_into(&handle, &inst);
}

int32_t LoadedNet::run(const std::vector<float>& input, int32_t n, int32_t c, int32_t h, int32_t w,
                       std::vector<float>* out, kvo_blob<float>* out_blob) {
  kvo_blob<float> in;
  in.set_shape(n, c, h, w);
  // The blob points straight at the caller's vector, which must hold n * c * h * w values.
  in.data_ = const_cast<float*>(input.data());
  kvo_blob<float> result;
  const int32_t r = forward_inst_plain(&handle, inst, &in, &result);
  if (r != kOk) return r;
  if (out) out->assign(result.data_, result.data_ + result.count());
  if (out_blob) *out_blob = result;
  return kOk;
}

std::string describe(int32_t n, int32_t c, int32_t h, int32_t w, const std::vector<std::string>& layers) {
  // With one layer the closing comma makes the seventh field, the least a description may have; an
  // empty layers list gives six and is refused.
  std::string s = "net,data " + std::to_string(n) + " " + std::to_string(c) + " " + std::to_string(h) + " " +
                  std::to_string(w) + ",,," + std::to_string(layers.size());
  for (const auto& l : layers) s += ",\n" + l;
  s += ",";
  return s;
}

std::vector<float> ref_conv(const std::vector<float>& in, int32_t n, int32_t c, int32_t h, int32_t w,
                            const std::vector<float>& weights, const std::vector<float>* bias, const ConvSpec& s,
                            int32_t* oh_out, int32_t* ow_out) {
  const int32_t ph_end = s.ph_end < 0 ? s.ph : s.ph_end, pw_end = s.pw_end < 0 ? s.pw : s.pw_end;
  // (kh - 1) * dh + 1 is the dilated kernel's extent and the division rounds down: h 12, kh 3,
  // padding 1 on both sides and stride 2 give (12 + 1 + 1 - 2 - 1) / 2 + 1 = 6.
  const int32_t oh = (h + s.ph + ph_end - (s.kh - 1) * s.dh - 1) / s.sh + 1;
  const int32_t ow = (w + s.pw + pw_end - (s.kw - 1) * s.dw - 1) / s.sw + 1;
  // c and no must be multiples of ng. With c 4, no 6 and ng 2, ni is 2 and go is 3, so output 4
  // belongs to group 1 and reads input channels 2 and 3.
  const int32_t ni = c / s.ng, go = s.no / s.ng;
  std::vector<float> out(static_cast<size_t>(n) * s.no * oh * ow, 0.0f);
  for (int32_t b = 0; b < n; ++b)
    for (int32_t o = 0; o < s.no; ++o) {
      const int32_t g = o / go;
      for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
          double acc = bias ? (*bias)[static_cast<size_t>(o)] : 0.0;
          for (int32_t ci = 0; ci < ni; ++ci)
            for (int32_t i = 0; i < s.kh; ++i)
              for (int32_t j = 0; j < s.kw; ++j) {
                const int32_t iy = y * s.sh - s.ph + i * s.dh, ix = x * s.sw - s.pw + j * s.dw;
                if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                const float v = in[((static_cast<size_t>(b) * c + g * ni + ci) * h + iy) * w + ix];
                const float wt = weights[((static_cast<size_t>(o) * ni + ci) * s.kh + i) * s.kw + j];
                acc += static_cast<double>(v) * wt;
              }
          out[((static_cast<size_t>(b) * s.no + o) * oh + y) * ow + x] = static_cast<float>(acc);
        }
    }
  *oh_out = oh;
  *ow_out = ow;
  return out;
}

std::vector<float> ref_pool(const std::vector<float>& in, int32_t n, int32_t c, int32_t h, int32_t w, bool max,
                            int32_t k, int32_t s, int32_t p, int32_t oh, int32_t ow) {
  std::vector<float> out(static_cast<size_t>(n) * c * oh * ow);
  for (int32_t pl = 0; pl < n * c; ++pl)
    for (int32_t y = 0; y < oh; ++y)
      for (int32_t x = 0; x < ow; ++x) {
        float best = -FLT_MAX;
        double sum = 0;
        // Counts just the cells inside the input, so padding does not lower an average: a 3x3
        // window with 2 rows and 2 columns inside divides by 4, not 9. The caller's oh and ow must
        // leave at least one such cell in each window, or the average is 0 / 0.
        int cnt = 0;
        for (int32_t i = 0; i < k; ++i)
          for (int32_t j = 0; j < k; ++j) {
            const int32_t iy = y * s - p + i, ix = x * s - p + j;
            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
            const float v = in[(static_cast<size_t>(pl) * h + iy) * w + ix];
            best = std::max(best, v);
            sum += v;
            ++cnt;
          }
        out[(static_cast<size_t>(pl) * oh + y) * ow + x] = max ? best : static_cast<float>(sum / cnt);
      }
  return out;
}

std::vector<float> ref_prelu(const std::vector<float>& in, int32_t c, int32_t plane,
                             const std::vector<float>& slopes) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const float x = in[i];
    // i / plane counts channels across the batch and the remainder picks the slope: with c 3 and
    // plane 4, value 13 is in plane 3, which is channel 0 of the second item.
    const float sl = slopes[(i / static_cast<size_t>(plane)) % static_cast<size_t>(c)];
    // Values within 1e-7 of zero become exactly 0.
    out[i] = x > 1e-7f ? x : (x < -1e-7f ? x * sl : 0.0f);
  }
  return out;
}

// Weights are stored as n rows of k, one row per output; sums run in double and are narrowed once
// at the end, which keeps the rounding error of the reference small.
std::vector<float> ref_fc(const std::vector<float>& in, int32_t m, int32_t k, const std::vector<float>& w,
                          const std::vector<float>& b, int32_t n) {
  std::vector<float> out(static_cast<size_t>(m) * n);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t o = 0; o < n; ++o) {
      double acc = b[static_cast<size_t>(o)];
      for (int32_t i = 0; i < k; ++i)
        acc += static_cast<double>(in[static_cast<size_t>(r) * k + i]) * w[static_cast<size_t>(o) * k + i];
      out[static_cast<size_t>(r) * n + o] = static_cast<float>(acc);
    }
  return out;
}

}  // namespace kelvo::test
