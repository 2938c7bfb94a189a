// Building and parsing the request and notification texts. Baselines: the
// same text formatted with a bare snprintf (building), and the same text
// loaded and freed by the XML library alone (parsing).
#include <mxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "baseline.h"
#include "msg/commxml.h"

namespace {

// A typical request of the web server and the server's reply to it.
ReqStruct sampleRequest() {
    // Runs on every call, so each benchmark sets the library up through its sample and can run
    // alone or in any order.
    initCommXml("http");
    ReqStruct r;
    // r starts out uninitialised: the fields not set below, id and src among them, hold what this
    // call leaves, so it has to come before the assignments.
    initReqStruct(&r);
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", "OutputPower");
    std::snprintf(r.value, sizeof r.value, "%s", "12.5");
    r.index = 2;
    r.slot = 3;
    r.system = 2;
    return r;
}

// Derives the reply from the sample request, then overwrites the value "12.5" with the answer
// word, so both texts describe the same attribute and slot.
NotifyStruct sampleReply() {
    ReqStruct r = sampleRequest();
    NotifyStruct n;
    initNotifyStruct(&n, &r);
    std::snprintf(n.value, sizeof n.value, "%s", "Successful");
    return n;
}

// Shared by both baselines and overwritten by each call. Being static, it keeps allocation out of
// the measured formatting.
char gPlain[1100];

// Level is passed as an empty string, since the sample sets none. A change to the library's
// request format has to be repeated here, or the two sides no longer format the same text.
bool plainRequest(const ReqStruct& r) {
    int n =
        std::snprintf(gPlain, sizeof gPlain,
                      "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"%d\" src=\"%s\" value=\"%s\" "
                      "attrLabel=\"%s\"  index=\"%d\" level=\"%s\" slot=\"%d\" system=\"%d\"/>\n"
                      "</Comm>",
                      r.id, r.src, r.value, r.attrLabel, r.index, "", r.slot, r.system);
    // Nothing reads the buffer afterwards; without this the compiler could drop the formatting.
    benchmark::DoNotOptimize(gPlain);
    return n > 0;
}

bool plainReply(const NotifyStruct& m) {
    int n = std::snprintf(gPlain, sizeof gPlain,
                          "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"%d\" target=\"%s\" "
                          "value=\"%s\" attrLabel=\"%s\"  index=\"%d\" level=\"%s\" alarm=\"%s\" "
                          "slot=\"%d\" system=\"%d\"/>\n</Comm>",
                          m.id, m.target, m.value, m.attrLabel, m.index, "", "", m.slot, m.system);
    benchmark::DoNotOptimize(gPlain);
    return n > 0;
}

// The XML library's own floor of a parse: load the tree, find the element,
// free the tree.
bool loadOnly(const char* text, const char* element) {
    mxml_node_t* tree = mxmlLoadString(nullptr, text, MXML_OPAQUE_CALLBACK);
    if (!tree) return false;
    // Descends through all levels because the element sits inside Comm. The node belongs to the
    // tree, so after the delete it is only compared with null.
    mxml_node_t* e = mxmlFindElement(tree, tree, element, nullptr, nullptr, MXML_DESCEND);
    benchmark::DoNotOptimize(e);
    mxmlDelete(tree);
    return e != nullptr;
}

void BM_createRequestStr(benchmark::State& state) {
    ReqStruct r = sampleRequest();
    // The sample is built outside both lambdas, so neither side's work includes it.
    bench::runBeside(
        state, [&] { return createRequestStr(&r)[0] != '\0'; }, [&] { return plainRequest(r); },
        "snprintf of the text");
}
BENCHMARK(BM_createRequestStr);

void BM_parseRequestStr(benchmark::State& state) {
    ReqStruct r = sampleRequest();
    // Copied once, so that both sides parse the same bytes and the building stays out of the parse
    // figures.
    std::string text = createRequestStr(&r);
    ReqStruct out;
    bench::runBeside(
        state, [&] { return parseRequestStr(text.c_str(), &out) == 0; },
        [&] { return loadOnly(text.c_str(), "Req"); }, "mxml load and free");
}
BENCHMARK(BM_parseRequestStr);

void BM_createResponseStr(benchmark::State& state) {
    NotifyStruct n = sampleReply();
    bench::runBeside(
        state, [&] { return createResponseStr(&n)[0] != '\0'; }, [&] { return plainReply(n); },
        "snprintf of the text");
}
BENCHMARK(BM_createResponseStr);

void BM_parseResponseStr(benchmark::State& state) {
    NotifyStruct n = sampleReply();
    std::string text = createResponseStr(&n);
    NotifyStruct out;
    bench::runBeside(
        state, [&] { return parseResponseStr(text.c_str(), &out) == 0; },
        [&] { return loadOnly(text.c_str(), "Notify"); }, "mxml load and free");
}
BENCHMARK(BM_parseResponseStr);

}  // namespace
