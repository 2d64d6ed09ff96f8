#pragma once
// Window geometry is kept in twips (1/1440 inch) in the settings and in the layout
// rules; this is the one place that converts.
namespace quendril::twips {

inline constexpr double kPerInch = 1440.0;

/// Twips to device pixels at `dpi` (15 twips per pixel at 96 dpi).
int toPixels(double twips, double dpi);
/// Pixels to twips at `dpi`.
double fromPixels(int pixels, double dpi);

} // namespace quendril::twips
