/*
 * Decodes one JPEG 2000 frame held in memory into interleaved 32-bit samples. The codestream's own
 * header is checked against the expected size and component count before OpenJPEG is involved.
 * Source and its three callbacks let OpenJPEG read straight from the caller's buffer. The deleters
 * tie the codec, stream and image to unique_ptrs, so each fail() still releases what was made so
 * far.
 */
#include "imaging/Jpeg2000.h"

#include "imaging/Codestream.h"
#include "imaging/DataError.h"

#include <QString>

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quendril::imaging {

namespace {

// Marked noreturn so that callers can use it as a guard with no return after it.
[[noreturn]] void fail(const QString &message) {
  throw DataError(message.toStdString());
}

/// The codestream in memory, read by OpenJPEG through a stream of its own.
struct Source {
  const unsigned char *data;
  OPJ_SIZE_T length;
  OPJ_SIZE_T position = 0;
};

OPJ_SIZE_T readSource(void *buffer, OPJ_SIZE_T count, void *user) {
  auto *s = static_cast<Source *>(user);
  // At the end of the data, -1 as OPJ_SIZE_T is OpenJPEG's end-of-stream signal.
  if (s->position >= s->length)
    return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T n = std::min(count, s->length - s->position);
  std::memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return n;
}

OPJ_OFF_T skipSource(OPJ_OFF_T count, void *user) {
  auto *s = static_cast<Source *>(user);
  // A skip is clamped to the data and reports how far it really moved; at position 100 of 150, a
  // skip of 80 reaches 150 and returns 50.
  const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(s->position) + count, 0,
                                                 static_cast<OPJ_OFF_T>(s->length));
  const OPJ_OFF_T moved = target - static_cast<OPJ_OFF_T>(s->position);
  s->position = static_cast<OPJ_SIZE_T>(target);
  return moved;
}

OPJ_BOOL seekSource(OPJ_OFF_T to, void *user) {
  auto *s = static_cast<Source *>(user);
  // Negative targets or targets past the end are refused; seeking to exactly the end is allowed.
  if (to < 0 || static_cast<OPJ_SIZE_T>(to) > s->length)
    return OPJ_FALSE;
  s->position = static_cast<OPJ_SIZE_T>(to);
  return OPJ_TRUE;
}

// Info, warning and error handlers are all silenced; failures surface only through return values
// and fail().
void quiet(const char *, void *) {}

struct CodecDeleter {
  void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};

} // namespace

Jpeg2000Frame decodeJpeg2000(const unsigned char *data, std::size_t length, int width, int height,
                             int components) {
  // The size is checked in the codestream's own header before OpenJPEG allocates.
  const auto header = codestreamHeader(data, length);
  // Checked before OpenJPEG allocates, so a codestream that claims a huge size is refused unread.
  if (!header || header->kind != Codestream::Jpeg2000)
    fail(QStringLiteral("The frame is no JPEG 2000 codestream"));
  if (header->size != QSize(width, height) || header->components != components)
    fail(QStringLiteral("The JPEG 2000 frame is %1 x %2 with %3 components, the image %4 x %5 "
                        "with %6")
             .arg(header->size.width())
             .arg(header->size.height())
             .arg(header->components)
             .arg(width)
             .arg(height)
             .arg(components));

  // OPJ_CODEC_J2K decodes a bare codestream, with no JP2 file wrapper.
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
  opj_set_info_handler(codec.get(), quiet, nullptr);
  opj_set_warning_handler(codec.get(), quiet, nullptr);
  opj_set_error_handler(codec.get(), quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters))
    fail(QStringLiteral("Cannot set up the JPEG 2000 decoder"));

  Source source{data, static_cast<OPJ_SIZE_T>(length)};
  // source is declared before stream, so the stream is destroyed first, while source still exists;
  // no free function is given because source lives on the stack.
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(1 << 16, OPJ_TRUE));
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), static_cast<OPJ_UINT64>(length));
  opj_stream_set_read_function(stream.get(), readSource);
  opj_stream_set_skip_function(stream.get(), skipSource);
  opj_stream_set_seek_function(stream.get(), seekSource);

  opj_image_t *raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw))
    fail(QStringLiteral("Cannot read the JPEG 2000 header"));
  std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    fail(QStringLiteral("Cannot decode the JPEG 2000 frame"));
  // The component count is checked again on the decoded image, in addition to the header check.
  if (static_cast<int>(image->numcomps) != components)
    fail(QStringLiteral("The JPEG 2000 frame has %1 components, not %2")
             .arg(image->numcomps)
             .arg(components));

  Jpeg2000Frame frame;
  frame.width = width;
  frame.height = height;
  frame.components = components;
  // Precision and signedness come from component 0 and stand for the whole frame.
  frame.precision = static_cast<int>(image->comps[0].prec);
  frame.isSigned = image->comps[0].sgnd != 0;
  // Computed in size_t so that width times height cannot overflow int.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Every component is checked before any sample is copied, so the copy loop can read width x
  // height values from each.
  for (int c = 0; c < components; ++c) {
    const opj_image_comp_t &comp = image->comps[c];
    // Subsampled components are not used by DICOM's JPEG 2000 images.
    if (comp.w != static_cast<OPJ_UINT32>(width) || comp.h != static_cast<OPJ_UINT32>(height) ||
        comp.data == nullptr)
      fail(QStringLiteral("JPEG 2000 component %1 is %2 x %3, not %4 x %5")
               .arg(c)
               .arg(comp.w)
               .arg(comp.h)
               .arg(width)
               .arg(height));
  }
  frame.samples.resize(pixels * static_cast<size_t>(components));
  // OpenJPEG's planes are interleaved: with 3 components, component 1 of pixel 2 goes to index 2 *
  // 3 + 1 = 7.
  for (int c = 0; c < components; ++c) {
    const OPJ_INT32 *values = image->comps[c].data;
    for (size_t p = 0; p < pixels; ++p)
      frame.samples[p * static_cast<size_t>(components) + static_cast<size_t>(c)] = values[p];
  }
  return frame;
}

} // namespace quendril::imaging
