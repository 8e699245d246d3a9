#pragma once
// A rotated copy of a bitmap for the kit's image drawing. Pixels are not
// sampled: every destination pixel takes the colours of the source pixels in
// proportion to the area by which each rotated source pixel covers it, so
// edges come out smooth and the corners the picture does not reach stay
// transparent.
#include <functional>

#include "platform/kit/UIlib.h"

namespace DuiLib {

// Told the share of the work done (0..1) after every source column; true stops the rotation.
using RotateProgress = std::function<bool(double)>;

// Largest destination the rotation will make (width x height), so a huge
// picture cannot ask for gigabytes of accumulators.
constexpr long long kMaxRotatedPixels = 16ll * 1024 * 1024;

// The bitmap rotated by angle degrees (any value; whole turns fall away).
// Null when the source cannot be read, the result would be too large, or
// the progress callback stops it. The caller owns the result.
//
// Colours are the area-weighted mean of the covering source pixels; alpha is
// the covered share times the source's own alpha, so an opaque source is
// opaque wherever it covers a pixel fully. With blend the uncovered share
// takes the background colour and the pixel is opaque.
HBITMAP RotateBitmap(HBITMAP source, double angle, const RotateProgress& progress = nullptr,
                     COLORREF background = 0xFFFFFF, bool blend = false);

// The destination size RotateBitmap gives a width x height source.
SIZE RotatedSize(int width, int height, double angle);

// Makes RotateBitmap the kit's rotator (AddRotationImage); idempotent.
void InstallBitmapRotator();

}  // namespace DuiLib
