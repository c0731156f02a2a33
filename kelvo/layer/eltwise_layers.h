#pragma once
// Layers that combine whole tensors element by element: Eltwise (15: weighted sum or maximum), Add (38: inputs plus
// an optional constant tensor), Mul (42: each input times one constant).
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

class add_layer_data;
class mul_layer_data;

class eltwise_layer : public layer_base {
 public:
  int init() override;
  int reshape() override { return compute(); }
  int forward() override { return (this->*forward_fn_)(); }
  virtual int forward_default();
  virtual int forward_mode4() { return kOk; }

 private:
  int compute();
  int32_t operation_ = 0;
  std::vector<float> coeffs_;
  int32_t coeff_count_ = 0;
  int (eltwise_layer::*forward_fn_)() = &eltwise_layer::forward_default;
};

class add_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  add_layer_data* data_ = nullptr;
};

class mul_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  mul_layer_data* data_ = nullptr;
};

}  // namespace kelvo
