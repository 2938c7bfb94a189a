// The page writers of the web server. The writers of the gateway, command,
// status, alarm, slot and hub pages, the card value cache and the slot
// alarm evaluation belong to a later build stage: until they are filled in
// here they are null, a request that would call one writes no page and is
// answered as usual.
#include "httpd.h"

HttpPageWriters& http_pages() {
    static HttpPageWriters w{};
    return w;
}
