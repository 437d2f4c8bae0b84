#pragma once

// The network tests' Python peer, run under the system's own interpreter, the one that sees
// Debian's python3-cryptography.

#include <string>
#include <vector>

#include "engine/network/testing/PythonPeer.h"

namespace ServerTest {

class PythonPeer : public NetworkTest::PythonPeer {
public:
    explicit PythonPeer(const std::vector<std::string>& arguments)
        : NetworkTest::PythonPeer(VEXMOR_SYSTEM_PYTHON, arguments)
    {
    }
};

} // namespace ServerTest
