// The secret that every API call must carry: 256 bits from the system's random source, sent to
// the page in the address's fragment (which a browser never sends to a server or in a Referer).
#pragma once
#include <string>

namespace trimvex_ui {

// 64 lower-case hex digits; empty when the system's random source cannot be read.
std::string new_token();

// Compares in time that depends only on the lengths, so that a caller learns nothing of the
// token from how long a refusal takes.
bool same_token(const std::string& given, const std::string& token);

}  // namespace trimvex_ui
