// The gateway fixture: reads at the endpoint and the front panel as the
// board's control client shows it.
#include "gateway.h"

#include <unistd.h>

#include <sstream>

#include "modmsg/frame.h"

namespace systest {

void GatewayTest::SetUp() {
    BoardTest::SetUp();
    if (::access(program("board/p1010/board/vorn_module").c_str(), X_OK) != 0)
        GTEST_SKIP() << "vorn_module is not built";
}

std::string GatewayTest::read(int slot, uint16_t opcode) {
    auto a = exchange(slot, opcode, kMsgCmdGet);
    if (!a || a->command == kMsgCmdNak) return "";
    return a->text();
}

std::string GatewayTest::row(int r) {
    // "OK plugged on", "|row 0|", "|row 1|", "cursor ..."
    std::istringstream in(ctl("panel"));
    std::string line;
    for (int i = 0; i <= r + 1 && std::getline(in, line);) ++i;
    if (line.size() < 2 || line.front() != '|') return "";
    std::string s = line.substr(1, line.size() - 2);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string GatewayTest::ledHistory() {
    std::istringstream in(ctl("led"));
    std::string line, colours;
    std::getline(in, line);  // "OK colour"
    while (std::getline(in, line))
        colours += (colours.empty() ? "" : " ") + line.substr(line.find(' ') + 1);
    return colours;
}

std::vector<Report> GatewayTest::reports() {
    // "OK N", then per frame: "MS len L addr A type T op O cmd C HEX".
    std::istringstream in(ctl("reports"));
    std::vector<Report> out;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        Report r;
        std::istringstream words(line);
        words >> r.ms;
        const std::string hexBytes = line.substr(line.rfind(' ') + 1);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hexBytes.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(hexBytes.substr(i, 2), nullptr, 16)));
        if (auto f = parseFrame(bytes)) {
            r.frame = *f;
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace systest
