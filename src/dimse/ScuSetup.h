#pragma once
// Inside the network roles only: an association user of DCMTK made ready for one peer with
// the limits every DICOM conversation of the workstation keeps.
#include <QString>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmnet/scu.h>

namespace quendril::dimse {

/// Prepares the network (see prepareNetwork) and gives `scu` the peer's address and AE
/// titles (an empty title leaves the library's default), the time-outs and PDU size of
/// networkLimits(), and non-blocking message exchange, so that no wait is unbounded.
void setUpScu(DcmSCU &scu, const QString &host, int port, const QString &calledAe,
              const QString &callingAe);

} // namespace quendril::dimse
