#include "tessaline/adjust.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "error/no_throw.h"

namespace tessaline {
namespace {

// The library's powers, written out so that native and WebAssembly builds
// round alike: the C library's exp and log may differ in the last bit.
constexpr double LN2 = 0.693147180559945309417232121458176568;

// log2(x) for x > 0: x = m 2^e with m in [1/2, 1), ln m = 2 atanh((m - 1) / (m + 1)).
double log2_of(double x) {
  int exponent = 0;
  const double m = std::frexp(x, &exponent);
  const double t = (m - 1) / (m + 1);
  const double t2 = t * t;
  double term = t;
  double sum = 0;
  for (int k = 1; k < 60; k += 2) {
    sum += term / k;
    term *= t2;
  }
  return exponent + 2 * sum / LN2;
}

// 2^y: a whole power times e^(f ln 2) for the fraction f in [0, 1).
double exp2_of(double y) {
  const double whole = std::floor(y);
  const double r = (y - whole) * LN2;
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 30; ++k) {
    term *= r / k;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(whole));
}

double power(double x, double y) { return x <= 0 ? 0 : exp2_of(y * log2_of(x)); }

double within_unit(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

bool in_range(int value, int low, int high) { return value >= low && value <= high; }

// Linear light of each 8-bit value after gamma, brightness and contrast.
std::array<double, 256> channel_table(const Adjustments& a) {
  constexpr double PIVOT = 0.25;
  const double exposure = exp2_of(a.brightness / 50.0);
  const double steepness = exp2_of(a.contrast / 50.0);
  std::array<double, 256> table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    const double encoded = static_cast<double>(v) / 255;
    double x = encoded * encoded;
    if (a.gamma != 100) x = power(x, 100.0 / a.gamma);
    if (a.brightness != 0) x = within_unit(x * exposure);
    if (a.contrast != 0) x = within_unit(PIVOT * power(x / PIVOT, steepness));
    table[v] = x;
  }
  return table;
}

std::uint8_t encoded(double x) {
  const double v = std::floor(255 * std::sqrt(within_unit(x)) + 0.5);
  return static_cast<std::uint8_t>(v);
}

}  // namespace

bool adjustments_are_neutral(const Adjustments& a) {
  return a.brightness == 0 && a.contrast == 0 && a.saturation == 0 && a.gamma == 100;
}

Result<Image> adjust_picture(const Image& picture, const Adjustments& a) {
  if (!in_range(a.brightness, -ADJUSTMENT_LIMIT, ADJUSTMENT_LIMIT) ||
      !in_range(a.contrast, -ADJUSTMENT_LIMIT, ADJUSTMENT_LIMIT) ||
      !in_range(a.saturation, -ADJUSTMENT_LIMIT, ADJUSTMENT_LIMIT) ||
      !in_range(a.gamma, GAMMA_LOWEST, GAMMA_HIGHEST))
    return {{}, Error::adjustment_out_of_range};
  if (picture.kind != PIXEL_RGB ||
      picture.pixels.size() != std::size_t{3} * picture.width * picture.height)
    return {{}, Error::not_convertible};
  return without_throwing([&]() -> Result<Image> {
    Image adjusted = picture;
    if (adjustments_are_neutral(a)) return {adjusted, Error::ok};
    const std::array<double, 256> table = channel_table(a);
    const double keep = 1 + a.saturation / 100.0;
    std::vector<std::uint8_t>& p = adjusted.pixels;
    for (std::size_t i = 0; i < p.size(); i += 3) {
      std::array<double, 3> x = {table[p[i]], table[p[i + 1]], table[p[i + 2]]};
      if (a.saturation != 0) {
        const double luma = 0.299 * x[0] + 0.587 * x[1] + 0.114 * x[2];
        for (double& c : x) c = luma + (c - luma) * keep;
      }
      for (std::size_t c = 0; c < 3; ++c) p[i + c] = encoded(x[c]);
    }
    return {std::move(adjusted), Error::ok};
  });
}

}  // namespace tessaline
