/*
 * Wraps the SANE C interface for one acquisition. SaneSession claims the process-wide SANE state
 * through an atomic flag, runs sane_init and remembers the device list, so that an opened device
 * can be captioned "vendor model". SaneDevice owns one handle, turns option descriptors into
 * ScannerOption records, and reads and writes option values through zeroed, word-sized buffers.
 * scan runs sane_start, sane_get_parameters and readFrame for each frame until the device reports
 * the last one, then builds one ScannedImage, interleaving three single-colour planes when the
 * device scans in three passes. A mutex and the inScan_ flag let cancel, from another thread, call
 * sane_cancel only between a scan's start and its finish.
 */
#include "intake/SaneDevice.h"

#include <sane/sane.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quendril {

namespace {

// SANE keeps one global state per process.
std::atomic<bool> g_sessionOpen{false};
// Devices listed by the open session, for the captions of opened devices.
QList<SaneDeviceInfo> g_listed;

// More than this in one picture is not a radiograph or a film sheet but a fault.
constexpr qint64 kMaxImageBytes = qint64(1) << 30;
// Size of each sane_read request, 65536 bytes; readFrame allocates one block of this size per
// frame.
constexpr int kReadBlock = 64 * 1024;

QString statusText(SANE_Status status) {
  return QString::fromUtf8(sane_strstatus(status));
}

// Converts the opaque pointer kept in the header back to SANE's handle type.
SANE_Handle h(void *p) {
  return static_cast<SANE_Handle>(p);
}

// SANE_UNIT_NONE and any value not listed give an empty string, which ScannerOption reads as
// having no unit.
QString unitText(SANE_Unit unit) {
  switch (unit) {
  case SANE_UNIT_PIXEL:
    return QStringLiteral("px");
  case SANE_UNIT_BIT:
    return QStringLiteral("bit");
  case SANE_UNIT_MM:
    return QStringLiteral("mm");
  case SANE_UNIT_DPI:
    return QStringLiteral("dpi");
  case SANE_UNIT_PERCENT:
    return QStringLiteral("%");
  case SANE_UNIT_MICROSECOND:
    return QStringLiteral("\u00b5s");
  case SANE_UNIT_NONE:
    break;
  }
  return {};
}

// Fixed words are in SANE's fixed-point format and are decoded with SANE_UNFIX; Int and Bool words
// are taken as plain numbers.
double wordValue(SANE_Word w, SANE_Value_Type type) {
  return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

// Null name, title or description pointers from the backend become empty strings.
ScannerOption fromDescriptor(int index, const SANE_Option_Descriptor &d) {
  ScannerOption o;
  o.index = index;
  o.name = QString::fromUtf8(d.name ? d.name : "");
  o.title = QString::fromUtf8(d.title ? d.title : "");
  o.description = QString::fromUtf8(d.desc ? d.desc : "");
  switch (d.type) {
  case SANE_TYPE_BOOL:
    o.type = ScannerOption::Type::Bool;
    break;
  case SANE_TYPE_INT:
    o.type = ScannerOption::Type::Int;
    break;
  case SANE_TYPE_FIXED:
    o.type = ScannerOption::Type::Fixed;
    break;
  case SANE_TYPE_STRING:
    o.type = ScannerOption::Type::String;
    break;
  case SANE_TYPE_BUTTON:
    o.type = ScannerOption::Type::Button;
    break;
  case SANE_TYPE_GROUP:
    o.type = ScannerOption::Type::Group;
    break;
  }
  o.unit = unitText(d.unit);
  const bool words =
      d.type == SANE_TYPE_BOOL || d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED;
  // Word-typed options hold d.size / sizeof(SANE_Word) values: with 4-byte words, a size of 1024
  // gives a count of 256. A smaller size still counts as 1, and strings and buttons always count
  // as one value.
  o.count = words ? std::max(1, int(d.size / int(sizeof(SANE_Word)))) : 1;
  o.active = SANE_OPTION_IS_ACTIVE(d.cap);
  o.settable = SANE_OPTION_IS_SETTABLE(d.cap);
  o.advanced = (d.cap & SANE_CAP_ADVANCED) != 0;
  switch (d.constraint_type) {
  case SANE_CONSTRAINT_RANGE:
    // A null range pointer leaves the constraint at None.
    if (d.constraint.range) {
      o.constraint = ScannerOption::Constraint::Range;
      o.min = wordValue(d.constraint.range->min, d.type);
      o.max = wordValue(d.constraint.range->max, d.type);
      o.quant = wordValue(d.constraint.range->quant, d.type);
    }
    break;
  case SANE_CONSTRAINT_WORD_LIST:
    if (d.constraint.word_list) {
      o.constraint = ScannerOption::Constraint::WordList;
      // Element 0 of a SANE word list is its length, so values start at index 1: {3, 75, 150, 300}
      // yields 75, 150, 300.
      for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
        o.words << wordValue(d.constraint.word_list[i], d.type);
    }
    break;
  case SANE_CONSTRAINT_STRING_LIST:
    if (d.constraint.string_list) {
      o.constraint = ScannerOption::Constraint::StringList;
      // The string list ends at a null pointer.
      for (const SANE_String_Const *s = d.constraint.string_list; *s; ++s)
        o.strings << QString::fromUtf8(*s);
    }
    break;
  case SANE_CONSTRAINT_NONE:
    break;
  }
  return o;
}

} // namespace

SaneSession::SaneSession() {
  // exchange sets the flag and returns its previous value. A second session opened while one lives
  // gets an error and keeps owner_ false, so its destructor leaves the flag alone.
  if (g_sessionOpen.exchange(true)) {
    error_ = QStringLiteral("Another acquisition is using the image sources");
    return;
  }
  // owner_ is set before sane_init, so a session whose init failed still releases the flag when
  // destroyed.
  owner_ = true;
  SANE_Int version = 0;
  const SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) {
    error_ = QStringLiteral("The scanner library cannot start: ") + statusText(status);
    return;
  }
  ok_ = true;
}

SaneSession::~SaneSession() {
  if (ok_) {
    // The remembered list belongs to this session; it is cleared before sane_exit.
    g_listed.clear();
    sane_exit();
  }
  if (owner_)
    g_sessionOpen = false;
}

QList<SaneDeviceInfo> SaneSession::devices() {
  QList<SaneDeviceInfo> out;
  if (!ok_)
    return out;
  const SANE_Device **list = nullptr;
  // SANE_FALSE means local_only is off, so network backends are asked as well.
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
    return out;
  for (int i = 0; list[i]; ++i) {
    auto text = [](SANE_String_Const s) { return QString::fromUtf8(s ? s : ""); };
    out.append(
        {text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
  }
  // Kept for open's captions and replaced on every call.
  g_listed = out;
  return out;
}

SaneDevice::SaneDevice(void *handle, QString name, QString title)
    : handle_(handle), name_(std::move(name)), title_(std::move(title)) {}

std::unique_ptr<SaneDevice> SaneDevice::open(SaneSession &session, const QString &name,
                                             QString *error) {
  if (!session.ok()) {
    if (error)
      *error = session.error();
    return nullptr;
  }
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
  if (status != SANE_STATUS_GOOD || !handle) {
    if (error)
      *error = QStringLiteral("Device %1 cannot be opened: %2").arg(name, statusText(status));
    return nullptr;
  }
  // The caption defaults to the device name. When several listed entries share the name, the last
  // match wins; an empty vendor gives just the model, because of trimmed.
  QString title = name;
  for (const SaneDeviceInfo &d : g_listed)
    if (d.name == name)
      title = (d.vendor + QLatin1Char(' ') + d.model).trimmed();
  // The constructor is private, so new is used here instead of make_unique.
  return std::unique_ptr<SaneDevice>(new SaneDevice(handle, name, title));
}

SaneDevice::~SaneDevice() {
  if (handle_)
    sane_close(h(handle_));
}

QList<ScannerOption> SaneDevice::describe() {
  QList<ScannerOption> out;
  // Option 0 is SANE's option count and is skipped; the list ends at the first index with no
  // descriptor.
  for (int i = 1;; ++i) {
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(handle_), i);
    if (!d)
      break;
    out.append(fromDescriptor(i, *d));
  }
  return out;
}

// Runs describe on every call, so each lookup queries every descriptor.
std::optional<ScannerOption> SaneDevice::find(const QString &name) {
  for (const ScannerOption &o : describe())
    if (o.name == name)
      return o;
  return std::nullopt;
}

QVariant SaneDevice::value(int index) {
  const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(handle_), index);
  if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type == SANE_TYPE_GROUP ||
      d->type == SANE_TYPE_BUTTON || d->size <= 0)
    return {};
  // One extra word plus a zero byte keep the first-word copy and fromUtf8 inside the buffer, even
  // when d->size is smaller than a word or a backend leaves a string without a terminator.
  std::vector<char> buffer(size_t(d->size) + sizeof(SANE_Word) + 1, '\0');
  if (sane_control_option(h(handle_), index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return {};
  SANE_Word w;
  // Only the first word is converted, so an option holding a table returns its first value.
  std::memcpy(&w, buffer.data(), sizeof w);
  switch (d->type) {
  case SANE_TYPE_BOOL:
    return w != SANE_FALSE;
  case SANE_TYPE_INT:
    return int(w);
  case SANE_TYPE_FIXED:
    return SANE_UNFIX(w);
  case SANE_TYPE_STRING:
    return QString::fromUtf8(buffer.data());
  default:
    return {};
  }
}

ScannerOptions::SetResult SaneDevice::setValue(int index, const QVariant &value) {
  SetResult r;
  const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(handle_), index);
  if (!d) {
    r.error = QStringLiteral("No option %1").arg(index);
    return r;
  }
  const QString name = QString::fromUtf8(d->name ? d->name : "");
  // An inactive option or one that software cannot set fails here without asking the device.
  if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) {
    r.error = QStringLiteral("Option %1 cannot be set now").arg(name);
    return r;
  }
  std::vector<char> buffer;
  void *data = nullptr;
  // Buttons are pressed with null data; every other type gets a zeroed buffer at least one word
  // long.
  if (d->type != SANE_TYPE_BUTTON) {
    buffer.assign(size_t(std::max<SANE_Int>(d->size, sizeof(SANE_Word))), '\0');
    data = buffer.data();
  }
  bool valid = true;
  SANE_Word w = 0;
  switch (d->type) {
  case SANE_TYPE_BOOL:
    w = value.toBool() ? SANE_TRUE : SANE_FALSE;
    break;
  case SANE_TYPE_INT: {
    const double v = value.toDouble(&valid);
    // Integers must fit in 32 bits. nearbyint rounds in the current rounding mode, which by
    // default is to even, so 2.5 becomes 2.
    valid = valid && std::abs(v) < 2147483647.0;
    if (valid)
      w = SANE_Word(std::nearbyint(v));
    break;
  }
  case SANE_TYPE_FIXED: {
    const double v = value.toDouble(&valid);
    // SANE's fixed format keeps 16 integer bits, so magnitudes of 32767 and above are refused.
    valid = valid && std::abs(v) < 32767.0;
    if (valid)
      w = SANE_FIX(v);
    break;
  }
  case SANE_TYPE_STRING: {
    QByteArray text = value.toString().toUtf8();
    // A string is cut to d->size - 1 bytes so that the zeroed buffer keeps a terminator: a size of
    // 8 keeps 7 bytes.
    if (text.size() >= d->size)
      text.truncate(d->size - 1);
    std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
    break;
  }
  default:
    break;
  }
  if (!valid) {
    r.error = QStringLiteral("Option %1: %2 is not a number in range").arg(name, value.toString());
    return r;
  }
  // The single word is copied into every slot, so all 256 entries of a table option get the same
  // value.
  if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)
    for (size_t at = 0; at + sizeof w <= buffer.size(); at += sizeof w)
      std::memcpy(buffer.data() + at, &w, sizeof w);

  SANE_Int info = 0;
  const SANE_Status status =
      sane_control_option(h(handle_), index, SANE_ACTION_SET_VALUE, data, &info);
  if (status != SANE_STATUS_GOOD) {
    r.error = QStringLiteral("Option %1 cannot be set to %2: %3")
                  .arg(name, value.toString(), statusText(status));
    return r;
  }
  r.ok = true;
  // SANE's info bits tell the caller whether the device rounded the value or whether other options
  // must be described again.
  r.inexact = (info & SANE_INFO_INEXACT) != 0;
  r.reloadOptions = (info & SANE_INFO_RELOAD_OPTIONS) != 0;
  return r;
}

void SaneDevice::cancel() {
  // cancel_ is set before the lock is taken, so a scan holding the lock still sees the request at
  // its next check.
  cancel_ = true;
  std::lock_guard lock(scanning_);
  // Allowed while another thread waits in sane_read: that read then ends cancelled.
  if (inScan_)
    sane_cancel(h(handle_));
}

// A non-negative expected size fills the presized buffer in place; -1, meaning unknown height,
// appends instead and is capped at kMaxImageBytes. progress gets before + read, a running total
// across frames.
SaneDevice::ScanStatus SaneDevice::readFrame(QByteArray &into, qint64 expected, qint64 &read,
                                             QString *error,
                                             const std::function<void(qint64)> &progress,
                                             qint64 before) {
  std::vector<SANE_Byte> block(kReadBlock);
  read = 0;
  for (;;) {
    SANE_Int n = 0;
    const SANE_Status status = sane_read(h(handle_), block.data(), kReadBlock, &n);
    if (status == SANE_STATUS_EOF)
      break;
    // A cancel_ set by another thread ends the frame even after a good read.
    if (status == SANE_STATUS_CANCELLED || cancel_)
      return ScanStatus::Cancelled;
    if (status != SANE_STATUS_GOOD) {
      if (error)
        *error = QStringLiteral("Reading the image failed: ") + statusText(status);
      return ScanStatus::Failed;
    }
    if (n <= 0)
      continue;
    // Data beyond the announced size is read (the device wants it read) and dropped.
    qint64 take = n;
    // Beyond the announced size nothing is kept: with expected 1000, read 900 and n 300, take is
    // 100; every later block gives 0.
    if (expected >= 0)
      take = std::max<qint64>(0, std::min<qint64>(n, expected - read));
    else if (read + n > kMaxImageBytes) {
      if (error)
        *error = QStringLiteral("The image is larger than %1 bytes").arg(kMaxImageBytes);
      return ScanStatus::Failed;
    }
    if (take > 0) {
      if (expected >= 0)
        std::memcpy(into.data() + read, block.data(), size_t(take));
      else
        into.append(reinterpret_cast<const char *>(block.data()), int(take));
      read += take;
    }
    if (progress)
      progress(before + read);
  }
  // A cancel that arrives while the last read is reaching EOF still wins.
  return cancel_ ? ScanStatus::Cancelled : ScanStatus::Done;
}

SaneDevice::ScanStatus SaneDevice::scan(ScannedImage &image, QString *error,
                                        const std::function<void(qint64)> &progress) {
  {
    std::lock_guard lock(scanning_);
    // A cancel requested before the scan starts returns Cancelled without touching the device.
    // inScan_ is set under the lock so that cancel knows whether sane_cancel applies.
    if (cancel_)
      return ScanStatus::Cancelled;
    inScan_ = true;
  }
  // Every exit after the scan starts goes through finish, and a pending cancel turns any result
  // into Cancelled.
  auto finish = [this](ScanStatus status) {
    std::lock_guard lock(scanning_);
    // Ends the picture (or the interrupted transfer) and returns the device to idle.
    sane_cancel(h(handle_));
    inScan_ = false;
    return cancel_ ? ScanStatus::Cancelled : status;
  };
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return finish(ScanStatus::Failed);
  };

  QByteArray planes[3];
  QByteArray whole;
  SANE_Parameters first{};
  bool threePass = false;
  qint64 total = 0;
  for (int frame = 0;; ++frame) {
    // A frame index of 3 means the device started a fourth frame.
    if (frame == 3)
      return fail(QStringLiteral("The device sent more than three frames for one picture"));
    const SANE_Status started = sane_start(h(handle_));
    if (started == SANE_STATUS_CANCELLED || cancel_)
      return finish(ScanStatus::Cancelled);
    if (started != SANE_STATUS_GOOD)
      return fail(QStringLiteral("The scan cannot start: ") + statusText(started));
    SANE_Parameters p{};
    if (sane_get_parameters(h(handle_), &p) != SANE_STATUS_GOOD)
      return fail(QStringLiteral("The device does not report the image size"));
    // Only depths 1, 8 and 16 are accepted. lines == 0 is refused, while a negative count (SANE's
    // unknown height) passes on to the unknown-size path.
    if ((p.depth != 1 && p.depth != 8 && p.depth != 16) || p.pixels_per_line <= 0 ||
        p.bytes_per_line <= 0 || p.lines == 0)
      return fail(QStringLiteral("The device reports an unusable image: %1 x %2, %3 bit")
                      .arg(p.pixels_per_line)
                      .arg(p.lines)
                      .arg(p.depth));
    const bool plane =
        p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && !plane)
      return fail(QStringLiteral("The device sends an image format %1 this workstation cannot "
                                 "store")
                      .arg(int(p.format)));
    // The first frame decides the layout; every later frame must be a colour plane with the first
    // frame's geometry.
    if (frame == 0) {
      first = p;
      threePass = plane;
    } else if (!plane || !threePass || p.pixels_per_line != first.pixels_per_line ||
               p.depth != first.depth || p.bytes_per_line != first.bytes_per_line ||
               p.lines != first.lines) {
      return fail(QStringLiteral("The colour frames of the picture do not match"));
    }
    if (plane && p.depth == 1)
      return fail(QStringLiteral("Line-art colour in three passes cannot be stored"));

    // A known size is bytes_per_line × lines, for example 2480 × 3508 = 8,699,840 bytes; an
    // unknown height gives -1.
    const qint64 expected = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : -1;
    if (expected > kMaxImageBytes)
      return fail(QStringLiteral("The image is larger than %1 bytes").arg(kMaxImageBytes));
    QByteArray buffer;
    if (expected > 0)
      buffer.resize(int(expected));
    qint64 read = 0;
    const ScanStatus status = readFrame(buffer, expected, read, error, progress, total);
    if (status != ScanStatus::Done)
      return finish(status);
    total += read;
    if (expected > 0 && read < expected)
      return fail(QStringLiteral("The image ended after %1 of %2 lines")
                      .arg(read / p.bytes_per_line)
                      .arg(p.lines));
    // A partial last line is dropped: 10,050 bytes at 1000 bytes per line keep 10,000.
    buffer.truncate(int(read - read % p.bytes_per_line));
    if (buffer.isEmpty())
      return fail(QStringLiteral("The device sent no image data"));
    if (plane) {
      // Red, green and blue go to planes 0, 1 and 2; a colour sent twice replaces its earlier
      // plane.
      const int c = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
      planes[c] = buffer;
    } else {
      whole = buffer;
    }
    if (p.last_frame)
      break;
  }

  image = ScannedImage{};
  image.width = first.pixels_per_line;
  image.depth = first.depth;
  if (!threePass) {
    // The height comes from the bytes kept, so an unknown-height scan gets its real line count.
    image.channels = first.format == SANE_FRAME_RGB ? 3 : 1;
    image.bytesPerLine = first.bytes_per_line;
    image.height = int(whole.size() / first.bytes_per_line);
    image.data = whole;
  } else {
    // All three planes must be present and of equal size before they are interleaved.
    if (planes[0].isEmpty() || planes[0].size() != planes[1].size() ||
        planes[0].size() != planes[2].size())
      return fail(QStringLiteral("A colour frame of the picture is missing"));
    // The sample size is 1 byte at depth 8 and 2 bytes at depth 16; depth 1 was refused above for
    // planes.
    const int bytes = first.depth / 8;
    image.channels = 3;
    image.height = int(planes[0].size() / first.bytes_per_line);
    // Output lines are width × 3 × sample bytes with no padding, while source lines use the
    // device's bytes_per_line. At 8 bits, pixel x=2, channel 1 lands at offset 7 within its line.
    image.bytesPerLine = qint64(image.width) * 3 * bytes;
    image.data.resize(int(image.bytesPerLine * image.height));
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c)
          std::memcpy(image.data.data() + y * image.bytesPerLine + (qint64(x) * 3 + c) * bytes,
                      planes[c].constData() + qint64(y) * first.bytes_per_line + qint64(x) * bytes,
                      size_t(bytes));
  }
  return finish(ScanStatus::Done);
}

} // namespace quendril
