#pragma once
// Layers that combine whole tensors element by element: Eltwise (15: weighted sum or maximum), Add (38: inputs plus
// an optional constant tensor), Mul (42: each input times one constant). Inputs are read as dense floats; the
// constants are the controller's weight records, read only.
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

class add_layer_data;
class mul_layer_data;

// Operation 1 sums the inputs, each times its coefficient (all 1 unless the parameters give one per input, else
// kFail); operation 2 takes the element maximum of two or more inputs. Every input must have input 0's shape (kFail),
// which reshape checks again. init refuses operation 0 and modes other than 1 and 4; an unknown operation passes
// init and makes forward return kUnknownEltwiseOp. In mode 4 forward writes nothing. A weighted sum clears the
// output before adding, so the output must not share an input's storage (the plain sum of two and the maximum
// would cope; the network never plans this type in place).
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

// Output 0 = the sum of all inputs plus the type-38 constant record when there is one (it must hold at least the
// output's count, checked at each reshape); every further output gets a copy of output 0. Two or more inputs must
// share a shape (kFail). Output 0 may be input 0's storage.
class add_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  add_layer_data* data_ = nullptr;
};

// Output i = input i times the record's factor, for as many outputs as inputs (kWrongInputCount otherwise); init
// needs the record (kMissingWeights). Safe in place.
class mul_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  mul_layer_data* data_ = nullptr;
};

}  // namespace kelvo
