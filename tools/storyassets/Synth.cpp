#include "tools/storyassets/Synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace storyassets {

namespace {

constexpr double kPi = 3.14159265358979323846;

double noteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A smooth attack and exponential release envelope.
double envelope(double t, double length, double attack, double release) {
  if (t < 0 || t > length + release * 6) return 0.0;
  const double a = std::min(1.0, t / attack);
  const double r = t > length ? std::exp(-(t - length) / release) : 1.0;
  return a * r;
}

void addFm(Stereo& out, int rate, double start, double length, double hz, double ratio, double index, double gain,
           double pan) {
  const size_t from = static_cast<size_t>(start * rate);
  const size_t count = static_cast<size_t>((length + 1.5) * rate);
  for (size_t i = 0; i < count && from + i < out.left.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double decay = std::exp(-t * 2.5);
    const double mod = index * decay * std::sin(2 * kPi * hz * ratio * t);
    const double v = gain * envelope(t, length, 0.005, 0.25) * decay * std::sin(2 * kPi * hz * t + mod);
    out.left[from + i] += static_cast<float>(v * (1.0 - pan));
    out.right[from + i] += static_cast<float>(v * pan);
  }
}

void addPad(Stereo& out, int rate, double start, double length, double hz, double gain) {
  const size_t from = static_cast<size_t>(start * rate);
  const size_t count = static_cast<size_t>((length + 2.0) * rate);
  const double partials[] = {1.0, 0.5, 0.33, 0.2, 0.12};
  for (size_t i = 0; i < count && from + i < out.left.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = envelope(t, length, 0.6, 0.8);
    double l = 0, r = 0;
    for (int p = 0; p < 5; ++p) {
      const double f = hz * (p + 1);
      l += partials[p] * std::sin(2 * kPi * f * 1.002 * t);
      r += partials[p] * std::sin(2 * kPi * f * 0.998 * t + 0.3);
    }
    out.left[from + i] += static_cast<float>(gain * env * l);
    out.right[from + i] += static_cast<float>(gain * env * r);
  }
}

// A Schroeder reverb: four parallel combs and two all-passes per channel, mixed under the dry signal.
void reverb(std::vector<float>& signal, int rate, double mix, int offset) {
  const std::array<int, 4> combDelays{1557 + offset, 1617 + offset, 1491 + offset, 1422 + offset};
  const std::array<int, 2> allDelays{225 + offset / 3, 556 + offset / 3};
  const double scale = rate / 44100.0;
  std::vector<float> wet(signal.size(), 0.0f);
  for (int delay : combDelays) {
    const size_t d = static_cast<size_t>(delay * scale);
    std::vector<float> buffer(d, 0.0f);
    size_t at = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
      const float y = buffer[at];
      buffer[at] = signal[i] + y * 0.82f;
      wet[i] += y * 0.25f;
      at = (at + 1) % d;
    }
  }
  for (int delay : allDelays) {
    const size_t d = static_cast<size_t>(delay * scale);
    std::vector<float> buffer(d, 0.0f);
    size_t at = 0;
    for (float& sample : wet) {
      const float b = buffer[at];
      const float y = -sample + b;
      buffer[at] = sample + b * 0.5f;
      sample = y;
      at = (at + 1) % d;
    }
  }
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(signal[i] + mix * wet[i]);
}

}  // namespace

Stereo compose(std::uint32_t seed, double seconds, int sampleRate) {
  std::mt19937 random(seed);
  Stereo out;
  const size_t total = static_cast<size_t>(seconds * sampleRate);
  out.left.assign(total, 0.0f);
  out.right.assign(total, 0.0f);
  const int key = 55 + static_cast<int>(random() % 7);               // G3 .. C#4
  const double beat = 60.0 / (72 + static_cast<int>(random() % 40));  // 72-111 beats a minute
  // Degrees of a major scale; four-chord progressions.
  const int scale[] = {0, 2, 4, 5, 7, 9, 11};
  const int progressions[][4] = {{0, 5, 3, 4}, {0, 3, 4, 3}, {5, 3, 0, 4}, {0, 4, 5, 3}};
  const auto& progression = progressions[random() % 4];
  const double ratio = 1.0 + static_cast<double>(random() % 3);  // the bell's brightness
  const double bar = beat * 4;
  int chordIndex = 0;
  for (double t = 0; t + bar <= seconds - 2.0; t += bar, ++chordIndex) {
    const int degree = progression[chordIndex % 4];
    const int root = key + scale[degree % 7];
    const int third = key + scale[(degree + 2) % 7] + ((degree + 2) >= 7 ? 12 : 0);
    const int fifth = key + scale[(degree + 4) % 7] + ((degree + 4) >= 7 ? 12 : 0);
    for (int note : {root, third, fifth}) addPad(out, sampleRate, t, bar, noteHz(note - 12), 0.018);
    addFm(out, sampleRate, t, bar * 0.9, noteHz(root - 24), 1.0, 1.2, 0.10, 0.5);
    // A melody of eighth notes from the chord and its scale, resting now and then.
    for (int step = 0; step < 8; ++step) {
      if (random() % 5 == 0) continue;
      const int pick = static_cast<int>(random() % 5);
      const int chordNotes[] = {root, third, fifth, root + 12, key + scale[(degree + 5) % 7]};
      addFm(out, sampleRate, t + step * beat / 2, beat * 0.45, noteHz(chordNotes[pick] + 12), ratio, 2.0, 0.07,
            0.3 + 0.4 * (step % 2));
    }
  }
  reverb(out.left, sampleRate, 0.35, 0);
  reverb(out.right, sampleRate, 0.35, 23);
  // Fade in and out, then normalise to -3 dB.
  float peak = 1e-6f;
  for (size_t i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double fade = std::min({1.0, t / 1.5, (seconds - t) / 3.0});
    out.left[i] = static_cast<float>(out.left[i] * std::max(0.0, fade));
    out.right[i] = static_cast<float>(out.right[i] * std::max(0.0, fade));
    peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
  }
  const float gain = 0.7f / peak;
  for (size_t i = 0; i < total; ++i) {
    out.left[i] *= gain;
    out.right[i] *= gain;
  }
  return out;
}

}  // namespace storyassets
