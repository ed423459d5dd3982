#include "front/program.h"

namespace nervakol {

// The compiler's own date and time of this build ("Dec 22 2026", "00:41:40").
const std::string_view buildDate = __DATE__;
const std::string_view buildTime = __TIME__;

}  // namespace nervakol
