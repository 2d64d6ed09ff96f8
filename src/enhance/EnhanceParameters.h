#pragma once
// The parameters of one enhancement level, as kept in the processing dialog's ".par"
// files and the edge program's ".gop" files (one per level in each body part's folder
// under LUT). Both are plain "key = value" text; see EnhanceParameters.cpp for the keys.
#include <QString>
#include <optional>
#include <vector>

namespace quendril::enhance {

struct EnhanceParameters {
  int bands = 6;             ///< pyramid bands, finest first
  std::vector<double> gains; ///< gain of each band (size == bands)
  double curve = 0.7;        ///< shape of the gain curve: exponent applied to normalised detail
  double edgeAmount = 0.0;   ///< strength of the final edge step
  double noiseFloor = 0.0;   ///< detail below this fraction of the value range is not raised
  /// Detail above this fraction of the image's value range is not raised at all: strong
  /// edges pass unchanged, which keeps halos (overshoot at a step) small.
  double detailLimit = 0.05;
};

struct ParameterFile {
  std::optional<EnhanceParameters> parameters; ///< set when the file was read and is sound
  QString error; ///< otherwise a sentence naming the file and what is wrong with it
};

/// Reads a ".par" or ".gop" file. A missing, empty or nonsensical file (unknown key,
/// value out of range, wrong count of gains) gives an error and no parameters.
ParameterFile readParameterFile(const QString &path);

/// Writes parameters in the same format (used by the install's defaults and tests).
bool writeParameterFile(const QString &path, const EnhanceParameters &parameters,
                        QString *error = nullptr);

} // namespace quendril::enhance
