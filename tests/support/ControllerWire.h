#pragma once

#include <string>

namespace testing_support {

// What a "++" controller is sent when it is first opened.
inline const std::string kControllerSetUp =
    "++ver\n++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 4\n";
// What Connect at address 2 sends after the set-up: the clear and the two limit queries.
inline const std::string kControllerConnectAt2 =
    "++addr 2\n++clr\n++read_tmo_ms 500\n++spoll 2\nVMAX?\n++read_tmo_ms 3000\n++read eoi\n"
    "IMAX?\n++read eoi\n";

} // namespace testing_support
