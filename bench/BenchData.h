#pragma once
// Shared pieces of the benchmarks: timing with medians, and a local database the
// size of a busy department's (20,000 patients, 200,000 images).
#include "imaging/PixelImage.h"

#include <QString>
#include <functional>
#include <vector>

namespace quendril::bench {

/// Milliseconds of each of `runs` calls of `work`.
std::vector<double> timeRuns(int runs, const std::function<void()> &work);
double median(std::vector<double> values);
/// One line: name, median, min, max, runs and, when `targetMs` > 0, the target.
void report(const QString &name, const std::vector<double> &ms, double targetMs);

/// Writes a local database at `path` (from the shipped empty one) holding
/// `patients` patients with `imagesPerPatient` images each, spread over five years up
/// to today. Names are drawn from a fixed list so that name prefixes are realistic.
void makeBusyDatabase(const QString &path, int patients, int imagesPerPatient);

QString shippedData();

/// A `side` x `side` 14-bit exposure with a diagonal pattern; `seed` makes each one
/// differ (so that no two images compress or compare alike).
imaging::PixelImage patternPixels(int side, int seed);

} // namespace quendril::bench
