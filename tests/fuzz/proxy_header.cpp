// Any bytes as the start of a load balancer's connection: the PROXY header parser must end every
// input within its size limit, and say the same of a header however its bytes were split.
#include "FuzzSupport.h"

#include "link/ProxyHeader.h"

namespace {

bool same(const ProxyHeader::Result& a, const ProxyHeader::Result& b)
{
    return a.status == b.status && a.length == b.length && a.local == b.local && a.source == b.source
        && a.sourcePort == b.sourcePort;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = Fuzz::bytes(data, size);
    const ProxyHeader::Result whole = ProxyHeader::parse(bytes);
    using Status = ProxyHeader::Result::Status;
    switch (whole.status) {
    case Status::Incomplete:
        // Never more than the longest header waits for its end.
        if (bytes.size() >= ProxyHeader::MaxSize)
            Fuzz::finding("a header longer than the limit still incomplete");
        break;
    case Status::Malformed:
        if (whole.error.isEmpty())
            Fuzz::finding("refused without a reason");
        break;
    case Status::Complete:
        if (whole.length < 15 || whole.length > bytes.size() || whole.length > ProxyHeader::MaxSize)
            Fuzz::finding("a complete header of an impossible length");
        if (!whole.local && whole.source.isNull())
            Fuzz::finding("a terminal's header without its address");
        // What follows the header is the terminal's and changes nothing about it.
        if (!same(ProxyHeader::parse(bytes.first(whole.length)), whole))
            Fuzz::finding("the header alone reads differently");
        break;
    }
    // Every split point: a prefix of a header is incomplete until its end, and once refused, more
    // bytes never make it acceptable.
    bool refused = false;
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
        const ProxyHeader::Result part = ProxyHeader::parse(bytes.first(n));
        if (refused && !part.malformed())
            Fuzz::finding("more bytes made a refused header acceptable");
        refused = part.malformed();
        if (part.complete()) {
            if (!same(part, whole))
                Fuzz::finding("a prefix completes a different header");
            break;
        }
    }
    return 0;
}
