/*
 * Readies a DCMTK association user for one peer: it prepares the network, quiets the network log,
 * and applies the trimmed host and AE titles plus the PDU size and time-outs from networkLimits().
 */
#include "dimse/ScuSetup.h"

#include "dimse/NetworkLimits.h"
#include "dimse/ProtocolLog.h"

namespace quendril::dimse {

void setUpScu(DcmSCU &scu, const QString &host, int port, const QString &calledAe,
              const QString &callingAe) {
  prepareNetwork();
  quietNetworkLog();
  const NetworkLimits limits = networkLimits();
  scu.setPeerHostName(host.trimmed().toStdString().c_str());
  scu.setPeerPort(static_cast<Uint16>(port));
  // A title that is empty after trimming is skipped, so the library's default title stays in
  // place.
  if (!calledAe.trimmed().isEmpty())
    scu.setPeerAETitle(calledAe.trimmed().toStdString().c_str());
  if (!callingAe.trimmed().isEmpty())
    scu.setAETitle(callingAe.trimmed().toStdString().c_str());
  scu.setMaxReceivePDULength(limits.maxPduBytes);
  scu.setConnectionTimeout(limits.connectSeconds);
  scu.setACSETimeout(static_cast<Uint32>(limits.associationSeconds));
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(static_cast<Uint32>(limits.messageSeconds));
}

} // namespace quendril::dimse
