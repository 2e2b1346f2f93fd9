// The signature block that ends every report, built the way the tests expect it.
#pragma once

#include "engine/WipeLog.h"

#include <string>

namespace purgix::test {

inline std::string trailer(const std::string& signature) {
    return "\r\n" + std::string(kReportBeginMarker) + "\r\n" + signature + "\r\n" +
           std::string(kReportEndMarker);
}

inline std::string withTrailer(const std::string& signedText) {
    return signedText + trailer(ReportSignature(signedText));
}

} // namespace purgix::test
