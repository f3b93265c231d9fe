// The Send-Init negotiation, fed any far end's Send-Init data (and, from the
// first byte on, its attribute packet too: the first byte says how many bytes
// of the rest are the Send-Init). Whatever it says, the agreement stays in
// the protocol's bounds, both sides come to the same block check, eighth-bit
// and repeat prefixes, and our answer read back agrees the same way.
#include "support.h"
#include "transfer/kermit/attributes.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/session.h"

namespace {

using namespace zek;

void check_bounds(const KAgreed& a) {
    if (a.window < 1 || a.window > KERMIT_WINDOW_MAX) fuzz::fail("a window out of bounds");
    if (a.send_max < 10 || a.send_max > KERMIT_LONG_MAX)
        fuzz::fail("a packet length out of bounds");
    if (!a.long_packets && a.send_max > KERMIT_SHORT_MAX) fuzz::fail("a normal packet too long");
    if (a.out.qbin != 0 &&
        (!kermit_prefix_valid(a.out.qbin) || a.out.qbin == a.out.qctl || a.out.qbin == a.in.qctl))
        fuzz::fail("an eighth-bit prefix that cannot be");
    if (a.out.rept != 0 &&
        (a.out.rept == a.out.qbin || a.out.rept == a.out.qctl || a.out.rept == a.in.qctl))
        fuzz::fail("a repeat prefix that clashes");
    if (!kermit_prefix_valid(a.out.qctl) || !kermit_prefix_valid(a.in.qctl))
        fuzz::fail("a control prefix that cannot be");
    if (a.eol == 0 || a.eol >= 32) fuzz::fail("an end of line that is no control");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    std::size_t init_size = in.byte();
    std::string rest = in.rest();
    if (init_size > rest.size()) init_size = rest.size();
    std::vector<unsigned char> init(rest.begin(), rest.begin() + static_cast<long>(init_size));
    std::string attributes = rest.substr(init_size);

    for (bool seven_bit : {false, true}) {
        KInit theirs = kermit_init_parse(init);
        KInit own = kermit_own_init(seven_bit);
        // We receive: our answer, and what each side makes of the pair.
        KInit answer = kermit_answer_init(own, theirs);
        KAgreed ours = kermit_agree(answer, theirs);
        KAgreed far = kermit_agree(theirs, kermit_init_parse(kermit_init_encode(answer)));
        check_bounds(ours);
        if (ours.check != far.check || ours.out.qbin != far.out.qbin ||
            ours.out.rept != far.out.rept)
            fuzz::fail("the two sides agree differently");
        // We send: the far end's answer to our Send-Init.
        check_bounds(kermit_agree(own, theirs));
    }
    KAttributes a = kermit_attributes_parse(attributes);
    if (a.exact && !a.has_length) fuzz::fail("an exact length that is none");
    return 0;
}
