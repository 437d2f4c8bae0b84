#include "engine/network/detail/SocksRelay.h"

namespace Net::detail {

SocksRelay& Relay()
{
    static SocksRelay relay;
    return relay;
}

} // namespace Net::detail
