// Storing rules of the module database per opcode, its reads, and the slot
// polling that fills and clears it.
#include "IO_module/moddb.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IO_module/msg_proc.h"
#include "gateway_fixture.h"
#include "modmsg/timers.h"
#include "pinctl/pin_table.h"
#include "pinctl/pinctl.h"
#include "platform/i2c_expander_model.h"

using namespace gwtest;

namespace {

// The chassis alarm line (active low) held active for the scope.
struct AlarmLineActive {
    // Construction pulls the line low and destruction lets it go high again. The guard cannot be
    // copied, because the end of a copy would release the line while the first guard is still
    // meant to hold it.
    AlarmLineActive() { set(false); }
    ~AlarmLineActive() { set(true); }
    AlarmLineActive(const AlarmLineActive&) = delete;
    AlarmLineActive& operator=(const AlarmLineActive&) = delete;
    static void set(bool high) {
        // The pin number carries its place on the expander: bit 4 picks the port and the low four
        // bits the pin within it. Setting the pin changes just the model, so the status read that
        // follows is needed to bring the new level into the pin layer before the test goes on.
        constexpr int p = pinctl::pin::kChassisAlarm;
        EXPECT_TRUE(plat::expander_model::setInputPin(0x20, (p >> 4) & 1, p & 15, high));
        read_IO_expander_status();
    }
};

// Fixture that feeds the database over the bus exchange instead of writing records by hand. Slots
// are numbered from 1 in its helpers, while setPresent and module[] count from 0, hence the slot -
// 1 in them.
class ModuleDb : public GatewayTest {
   protected:
    // A module's answer, taken as the bus exchange takes it: the module
    // answers a read of the answer's opcode for the slot its payload names.
    void store(const _MsgBuf& a) {
        // The frame count is taken first so that the check at the end can allow one new frame, the
        // request itself. A second one would mean that the answer had been acknowledged.
        const size_t before = sentOn(kMsgChanBus).size();
        setModule([a](const _MsgBuf&) { return a; });
        // The request names the same slot as the answer. An answer too short to hold a slot byte
        // is asked for with slot 0, so that the payload is not read past its end.
        const uint8_t ask[2] = {1, a.payloadLength() > 1 ? a.payload[1] : uint8_t(0)};
        msg_SendCmdAndCheckForResp(a.opcode(), kMsgChanBus, ask, sizeof ask, 0);
        setModule(nullptr);
        EXPECT_LE(sentOn(kMsgChanBus).size(), before + 1)
            << "module answers are never acknowledged";
    }
    // Inventory answer {x, slot, flags, type, blank, name}.
    void inventory(int slot, uint8_t flags, uint8_t type, const std::string& name) {
        // Slot and flags go in as raw bytes, so a test can pass a slot such as 11 that no module
        // has. An empty name still gets its closing zero: slot 4 with flags 0x40 and type 9
        // becomes {1, 4, 0x40, 9, ' ', 0}.
        std::vector<uint8_t> p{1, uint8_t(slot), flags, type, ' '};
        for (char c : name) p.push_back(uint8_t(c));
        p.push_back(0);
        store(answer(37, kMsgCmdGet, p));
    }
    // A module present in slot with a known type and one value.
    void knownModule(int slot, const std::string& name = "AMP") {
        // Sets the presence pin, runs a polling pass, then stores type 12 with flags 0x40, which
        // is one slot wide. Identity texts and values stay empty, and the polling tests depend on
        // that: a module set up here still has all of them to be asked for.
        setPresent(slot - 1, true);
        mod_Polling();
        inventory(slot, 0x40, 12, name);
        std::lock_guard<std::mutex> lock(moduleLock);
        module[slot - 1].present = 1;
    }
    std::vector<uint8_t> alarms(int slot) {
        // One named copy supplies both ends of the range. Calling rec() twice would take the two
        // pointers from different temporaries.
        const ModuleSlotRecord r = rec(slot);
        return std::vector<uint8_t>(r.alarmChange, r.alarmChange + 4);
    }
    // Returns a copy made under the lock, so a test can look at it without holding moduleLock. The
    // caller must not hold that lock already, since a std::mutex cannot be locked twice by one
    // thread.
    ModuleSlotRecord rec(int slot) {
        std::lock_guard<std::mutex> lock(moduleLock);
        return module[slot - 1];
    }
    // Value list answer of records {slot, opcode, index, text}.
    struct Value {
        int slot, opcode, index;
        std::string text;
    };
    static _MsgBuf valueList(const std::vector<Value>& values) {
        // The payload starts with the record count. Each record is slot, opcode high byte, opcode
        // low byte, index, text and a zero, so {3, 15, 0, "14.0"} becomes 3, 0, 15, 0, '1', '4',
        // '.', '0', 0. An empty text leaves just its zero.
        std::vector<uint8_t> p{uint8_t(values.size())};
        for (const Value& v : values) {
            p.insert(p.end(), {uint8_t(v.slot), uint8_t(v.opcode >> 8), uint8_t(v.opcode),
                               uint8_t(v.index)});
            for (char c : v.text) p.push_back(uint8_t(c));
            p.push_back(0);
        }
        return answer(46, kMsgCmdGet, p);
    }
};

TEST_F(ModuleDb, RecordsStartEmpty) {
    for (int s = 1; s <= kModuleSlots; ++s) {
        EXPECT_EQ(rec(s).type, kTypeNone);
        EXPECT_TRUE(isBufferBlank(rec(s).displayLines, 48));
    }
}

TEST_F(ModuleDb, InventoryAnswerStoresTypeWidthAndName) {
    // Flags 0x40 mean a width of one slot, so slot 4 must stay empty. With 0x80 below the width is
    // two: slot 6 takes the type and name of slot 5, and slot 7 is left alone.
    inventory(3, 0x40, 12, "ABC");
    EXPECT_EQ(rec(3).type, 12);
    EXPECT_EQ(moduleWidth(rec(3).flags), 1);
    EXPECT_STREQ(rec(3).name, "ABC");
    EXPECT_EQ(rec(4).type, kTypeNone);

    // A module two slots wide marks the slot it covers.
    inventory(5, 0x80, 20, "WIDE");
    EXPECT_EQ(rec(6).type, 20);
    EXPECT_STREQ(rec(6).name, "WIDE");
    EXPECT_EQ(rec(7).type, kTypeNone);
}

TEST_F(ModuleDb, InventoryAnswerEdgeCases) {
    // Decimal type text: flags 0.
    store(answer(37, kMsgCmdGet, {1, 2, 0xC0, '7', ' ', 'X', 0}));
    // The type byte sent was the character '7', not the number 7, and the record holds 7. The 0xC0
    // sent as flags is dropped with this form, so such a module has no width bits.
    EXPECT_EQ(rec(2).type, 7);
    EXPECT_STREQ(rec(2).name, "X");
    EXPECT_EQ(rec(2).flags, 0);
    // No usable name: type 254 and "Unkown".
    inventory(4, 0x40, 9, "");
    EXPECT_EQ(rec(4).type, kTypeNoName);
    EXPECT_STREQ(rec(4).name, "Unkown");
    // A name longer than 15 characters is cut.
    inventory(8, 0x40, 9, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(rec(8).name, "ABCDEFGHIJKLMNO");
    // Ignored: a type above 45, a slot outside 1-10, an answer cut short.
    inventory(1, 0x40, 46, "BIG");
    // There is no record for slot 11 to look at, so this call checks that the answer is taken
    // without harm. The next one ends after its flags byte, before any type, and must leave slot 9
    // empty.
    inventory(11, 0x40, 9, "NOSLOT");
    store(answer(37, kMsgCmdGet, {1, 9, 0x40}));
    EXPECT_EQ(rec(1).type, kTypeNone);
    EXPECT_EQ(rec(9).type, kTypeNone);
    // A read of the inventory (not kind 3) stores nothing.
    _MsgBuf notStored = answer(37, kMsgCmdGet, {1, 10, 0x40, 9, ' ', 'Z', 0});
    // The address is changed after the frame was built, so the frame is sealed again. Otherwise a
    // stale seal, and not the kind, could be what keeps the answer from being stored.
    notStored.setAddress(MsgAddress::make(1, 0, kMsgChanBus, kMsgKindGateway));
    msgSealFrame(notStored);
    store(notStored);
    EXPECT_EQ(rec(10).type, kTypeNone);
}

TEST_F(ModuleDb, InventoryReadsOfTheUnitAndOfOneSlot) {
    inventory(2, 0x60, 14, "RX");
    dispatch(request(37, kMsgCmdGet, 0, kMsgKindUnitList));
    _MsgBuf r = reply();
    const uint8_t* p = r.payload;
    ASSERT_EQ(p[0], 11);
    // Slot 0: {0, 0, 16, ' ', "VORN"}, slot 1 empty, slot 2 the module.
    EXPECT_EQ(std::vector<uint8_t>(p + 1, p + 10),
              (std::vector<uint8_t>{0, 0, 16, ' ', 'V', 'O', 'R', 'N', 0}));
    EXPECT_EQ(std::vector<uint8_t>(p + 10, p + 20),
              (std::vector<uint8_t>{1, 0, 255, ' ', 'E', 'm', 'p', 't', 'y', 0}));
    EXPECT_EQ(std::vector<uint8_t>(p + 20, p + 27),
              (std::vector<uint8_t>{2, 0x60, 14, ' ', 'R', 'X', 0}));
    // One count byte, 9 bytes for the unit, 10 for empty slot 1, 7 for slot 2, and 10 for each of
    // the eight empty slots after it: 107 in all. Here the flags 0x60 and type 14 go out as
    // stored.
    EXPECT_EQ(r.payloadLength(), 1u + (4 + 5) + (5 + 5) + (2 + 5) + 8 * (5 + 5));

    // One slot: flags cut to the width on the hub unit, type 14 shown as 2.
    clearSent();
    dispatch(request(37, kMsgCmdGet, 2));
    // The flags 0x60 come back as 0x40. The length 6 is given explicitly so that the closing zero
    // is compared too; a plain literal would end the expected string before it.
    EXPECT_EQ(replyText(), std::string("\x40\x02 RX\0", 6));
    clearSent();
    EXPECT_EQ(dispatch(request(37, kMsgCmdGet, 0)), kMsgFault);
    EXPECT_EQ(reply().command(), kMsgCmdNak);
}

TEST_F(ModuleDb, ValueListStoresAtMost32AndStopsAtABadRecord) {
    std::vector<Value> values;
    // Forty records with opcodes 1 to 40. Entries follow the order of the list, so the last one
    // kept is i = 31, with opcode 32 and the text "1" from 31 % 10.
    for (int i = 0; i < 40; ++i) values.push_back({3, 1 + i, 0, std::to_string(i % 10)});
    store(valueList(values));
    EXPECT_EQ(rec(3).values[31].opcode, 32);
    EXPECT_STREQ(rec(3).values[31].value, "1");

    // A bad index stops the walk; entries beyond keep their content; values
    // are cut to 9 characters.
    store(valueList({{3, 9, 0, "1234567890AB"}, {3, 9, 5, "bad"}, {3, 10, 0, "after"}}));
    // Entry 0 is overwritten by the first record of the second list. Index 5 then ends the walk
    // before entry 1 is touched, so that entry still has opcode 2 and text "1" from the first
    // list.
    EXPECT_STREQ(rec(3).values[0].value, "123456789");
    EXPECT_EQ(rec(3).values[1].opcode, 2);
    EXPECT_STREQ(rec(3).values[1].value, "1");

    // A record whose text runs past the end of the frame is not stored.
    _MsgBuf cut = valueList({{4, 9, 0, "ok"}, {4, 10, 0, "cut"}});
    // The count byte still says two records, but two bytes less take the closing zero and the 't'
    // of "cut". The first record is complete and is stored.
    cut.setLength(uint16_t(cut.length() - 2));
    msgSealFrame(cut);
    store(cut);
    EXPECT_STREQ(rec(4).values[0].value, "ok");
    EXPECT_EQ(rec(4).values[1].opcode, 0);
}

TEST_F(ModuleDb, ValueListAndSingleValueReads) {
    knownModule(3);
    store(valueList({{3, 28, 0, "12.5"}, {3, 28, 1, ""}, {3, 9, 0, "30"}, {3, 28, 2, "x"}}));

    dispatch(request(46, kMsgCmdGet, 0, kMsgKindSingle, {0, 3}));
    _MsgBuf r = reply();
    const std::vector<uint8_t> want{4, 3, 0, 28, 0, '1', '2', '.', '5', 0, 3,  0, 28,  1,
                                    0, 3, 0, 9,  0, '3', '0', 0,   3,   0, 28, 2, 'x', 0};
    EXPECT_EQ(std::vector<uint8_t>(r.payload, r.payload + r.payloadLength()), want);

    clearSent();
    dispatch(request(28, kMsgCmdGet, 3));
    // The values of opcode 28 are joined by blanks in index order, passing over the opcode 9
    // record stored between them. The empty text at index 1 reads as NA, so a missing value does
    // not shift the ones after it.
    EXPECT_EQ(replyText(), std::string("12.5 NA x\0", 10));

    // A slot without values, or not present, answers NAK.
    clearSent();
    dispatch(request(28, kMsgCmdGet, 4));
    EXPECT_EQ(reply().command(), kMsgCmdNak);
}

// A setting the module acknowledged reads as written at once, channel by
// channel, until the module's next value list; a refused one, a text of no
// single channel, or a channel the list does not hold change nothing.
TEST_F(ModuleDb, AcknowledgedWriteReadsAsWrittenUntilTheNextValueList) {
    // Channels count from 1 and list indexes from 0: "1 13.5" changes index 0, so the read goes
    // from "14.0 13.0" to "13.5 13.0". Channel 3 would need index 2, which the list does not hold
    // for opcode 15.
    struct Case {
        const char* what;
        std::string text;
        uint16_t answer;
        std::string gain;  // single read of opcode 15 after the write
    };
    const Case cases[] = {
        {"channel 1", "1 13.5", kMsgCmdAck, "13.5 13.0"},
        {"channel 2", "2 12.0", kMsgCmdAck, "14.0 12.0"},
        {"value cut to 9 characters", "1 1234567890AB", kMsgCmdAck, "123456789 13.0"},
        {"refused", "1 13.5", kMsgCmdNak, "14.0 13.0"},
        {"channel 0", "0 13.5", kMsgCmdAck, "14.0 13.0"},
        {"channel the list lacks", "3 11.0", kMsgCmdAck, "14.0 13.0"},
        {"no channel", "13.5", kMsgCmdAck, "14.0 13.0"},
        {"two words after the channel", "1 13.5 dB", kMsgCmdAck, "14.0 13.0"},
    };
    knownModule(3);
    const _MsgBuf list = valueList({{3, 15, 0, "14.0"}, {3, 15, 1, "13.0"}, {3, 44, 0, "5"}});
    auto single = [&](uint16_t opcode) {
        // The replies sent so far are cleared first, so that the text comes from this read. Going
        // through c_str() drops the closing zero, which lets the expected values be plain strings.
        clearSent();
        dispatch(request(opcode, kMsgCmdGet, 3));
        return std::string(replyText().c_str());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Storing the list again puts both gains back to 14.0 and 13.0, so a case does not see
        // what the one before it wrote. Opcode 44 is read as well, to show that a write touches no
        // other opcode.
        store(list);
        std::vector<uint8_t> payload{1, 3};
        for (char ch : c.text) payload.push_back(uint8_t(ch));
        payload.push_back(0);
        setModule([&](const _MsgBuf& cmd) { return answer(cmd.opcode(), c.answer, {}); });
        msg_SendCmdAndCheckForResp(15, kMsgChanBus, payload.data(), payload.size(), 1);
        EXPECT_EQ(single(15), c.gain);
        EXPECT_EQ(single(44), "5");
    }
    // The module's own list replaces what was written.
    store(list);
    EXPECT_EQ(single(15), "14.0 13.0");
}

TEST_F(ModuleDb, AlarmChangeBytesAccumulateAndAreClearedByTheUnitRead) {
    store(answer(19, kMsgCmdGet, {1, 2, 0x01, 0x80}));
    store(answer(19, kMsgCmdGet, {1, 2, 0x02, 0x00}));
    // The second answer is merged by OR, not copied over the first: 0x01 | 0x02 gives 0x03, and
    // 0x80 | 0x00 keeps 0x80. The two bytes the module did not send stay 0.
    EXPECT_EQ(alarms(2), (std::vector<uint8_t>{0x03, 0x80, 0, 0}));
    // More than four bytes: ignored.
    store(answer(19, kMsgCmdGet, {1, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(alarms(2), (std::vector<uint8_t>{0x03, 0x80, 0, 0}));

    // Reading a single slot must leave the bytes in place, as the unit read after it still finds
    // them. That unit reply is 1 + 11 * 5 = 56 bytes, and the record of slot 2 starts at 1 + 2 * 5
    // = 11.
    dispatch(request(19, kMsgCmdGet, 2));
    EXPECT_EQ(replyText(), std::string("\x03\x80\0\0", 4));

    clearSent();
    dispatch(request(19, kMsgCmdGet, 0, kMsgKindUnitList));
    _MsgBuf r = reply();
    ASSERT_EQ(r.payloadLength(), 56u);
    EXPECT_EQ(r.payload[0], 11);
    EXPECT_EQ(std::vector<uint8_t>(r.payload + 11, r.payload + 16),
              (std::vector<uint8_t>{2, 0x03, 0x80, 0, 0}));

    clearSent();
    dispatch(request(19, kMsgCmdGet, 0, kMsgKindUnitList));
    r = reply();
    EXPECT_EQ(std::vector<uint8_t>(r.payload + 11, r.payload + 16),
              (std::vector<uint8_t>{2, 0, 0, 0, 0}));
}

TEST_F(ModuleDb, IdentityTextsAreStoredCut) {
    store(answer(1, kMsgCmdGet, {0,   6,   'S', 'N', '0', '1', '2', '3', '4', '5',
                                 '6', '7', '8', '9', '0', '1', '2', '3', '4', 0}));
    store(answer(3, kMsgCmdGet, {0, 6, '2', '.', '1', '0', '0', '9', 0}));
    store(answer(4, kMsgCmdGet, {0, 6, 'B', 0}));
    store(answer(5, kMsgCmdGet, {0, 6, 'M', 'X', 0}));
    store(answer(5, kMsgCmdGet, {0, 0, 'N', 0}));
    // The serial number sent has 17 characters and is cut to 15; the software version "2.1009" is
    // cut to five. The last answer names slot 0, which is no module slot, and must not replace the
    // model of slot 6.
    EXPECT_STREQ(rec(6).serial, "SN0123456789012");
    EXPECT_STREQ(rec(6).swVersion, "2.100");
    EXPECT_STREQ(rec(6).hwVersion, "B");
    EXPECT_STREQ(rec(6).model, "MX");
}

TEST_F(ModuleDb, DataPollingAsksIdentityFirstThenValuesAndAlarms) {
    knownModule(2);
    std::vector<int> asked;
    setModule([&](const _MsgBuf& c) -> std::optional<_MsgBuf> {
        asked.push_back(c.opcode());
        const uint8_t slot = c.payload[1];
        if (c.opcode() == 46) return valueList({{slot, 9, 0, "1"}});
        return answer(c.opcode(), kMsgCmdGet, {0, slot, 'T', 0});
    });
    // Ten turns give five requests, because a turn that asks is followed by one that finds
    // nothing.
    for (int turn = 0; turn < 10; ++turn) mod_DataPollingStep();
    // Each turn finds slot 2, then a turn finds nothing and starts over.
    // The chassis alarm line is inactive, so the toggle never asks 19.
    EXPECT_EQ(asked, (std::vector<int>{1, 5, 3, 4, 46}));
    EXPECT_STREQ(rec(2).values[0].value, "1");
}

TEST_F(ModuleDb, OneSlotInventoryNamesAPresentModuleOnceItsIdentityAndValuesAreHeld) {
    knownModule(2, "RX");
    // A module two slots wide whose pin is not read yet: the slot it covers
    // never has identity texts of its own.
    inventory(5, 0x80, 12, "WIDE");
    int asked = 0;
    setModule([&](const _MsgBuf& c) -> std::optional<_MsgBuf> {
        ++asked;
        const uint8_t slot = c.payload[1];
        if (c.opcode() == 46) return valueList({{slot, 9, 0, "1"}});
        return answer(c.opcode(), kMsgCmdGet, {0, slot, 'T', 0});
    });
    auto inventoryOf = [&](int slot) {
        clearSent();
        dispatch(request(37, kMsgCmdGet, slot));
        return replyText();
    };
    // A slot that is not named yet answers like an empty one: flags 0, type 255 and "Empty". The
    // string needs its length of 9, since it starts with a zero byte.
    const std::string empty("\x00\xff Empty\0", 9);
    const struct {
        const char* after;
        std::string slot2;
    } stages[] = {
        {"inventory", empty},
        {"serial number", empty},
        {"model", empty},
        {"software version", empty},
        {"hardware version", empty},
        {"value list", std::string("\x40\x0c RX\0", 6)},
    };
    // The inventory is checked before the poll in each round, so the first check sees no answers
    // and the sixth sees all five. The covered slot 6 is named from the start, with flags 0.
    for (const auto& st : stages) {
        EXPECT_EQ(inventoryOf(2), st.slot2) << "after the " << st.after;
        EXPECT_EQ(inventoryOf(6), std::string("\x00\x0c WIDE\0", 8)) << st.after;
        // The next polling turn that asks the module something.
        const int before = asked;
        // Up to three turns are allowed because a turn may ask nothing; the loop ends as soon as
        // one request has gone out.
        for (int turn = 0; turn < 3 && asked == before; ++turn) mod_DataPollingStep();
    }
}

TEST_F(ModuleDb, OneSlotInventoryNamesAModuleThatWithholdsPartsOnceEachWasAsked) {
    FakeClockScope fakeClock;
    // A failed identity request is followed by one data read before the next identity text. With a
    // silent serial number this gives 1, 46, 5, 3, 4. After five requests each part has been asked
    // for once, and the module is named without the missing one.
    const struct {
        const char* name;
        int withheld;       // never answered
        size_t namedAfter;  // requests until the inventory names it
    } cases[] = {
        {"serial number", 1, 5},     // 1, 46, 5, 3, 4
        {"software version", 3, 5},  // 1, 5, 3, 46, 4
        {"hardware version", 4, 5},  // 1, 5, 3, 4, 46
        {"value list", 46, 5},       // 1, 5, 3, 4, 46
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty database. Texts held from the case before would otherwise
        // count as already answered and shorten the sequence.
        mod_InitDatabase();
        knownModule(3, "TX");
        std::vector<int> asked;
        setModule([&](const _MsgBuf& q) -> std::optional<_MsgBuf> {
            asked.push_back(q.opcode());
            const uint8_t slot = q.payload[1];
            if (q.opcode() == c.withheld) return std::nullopt;
            if (q.opcode() == 46) return valueList({{slot, 9, 0, "1"}});
            return answer(q.opcode(), kMsgCmdGet, {0, slot, 'T', 0});
        });
        auto named = [&] {
            clearSent();
            dispatch(request(37, kMsgCmdGet, 3));
            return replyText() == std::string("\x40\x0c TX\0", 6);
        };
        // The module must stay unnamed before each of the five requests and be named right after
        // the last. The limit of 40 turns ends the loop if polling stops asking.
        for (int turn = 0; turn < 40 && asked.size() < c.namedAfter; ++turn) {
            EXPECT_FALSE(named()) << "after " << asked.size() << " requests";
            mod_DataPollingStep();
        }
        EXPECT_TRUE(named()) << asked.size() << " requests";
        setModule(nullptr);
    }
}

TEST_F(ModuleDb, DataPollingReadsValuesAndAlarmsOfAModuleThatWithholdsAText) {
    FakeClockScope fakeClock;
    // The chassis alarm line active: data turns alternate 19 and 46.
    AlarmLineActive line;
    // The withheld text is asked again between data reads, so it holds up neither values nor
    // alarms: with a silent serial number the tail is 1, 46, 1. Once answered it drops out, and 19
    // and 46 alternate alone, as in 19, 1, 46, 19.
    const struct {
        const char* name;
        int withheld;
        bool nak;  // else silent
        std::vector<int> whileWithheld, afterwards;
    } cases[] = {
        {"silent serial number", 1, false, {1, 19, 5, 3, 4, 1, 46, 1}, {19, 1, 46, 19}},
        {"NAK of the model", 5, true, {1, 5, 19, 3, 4, 5, 46, 5}, {19, 5, 46, 19}},
        {"silent software version", 3, false, {1, 5, 3, 19, 4, 3, 46, 3}, {19, 3, 46, 19}},
        {"NAK of the hardware version", 4, true, {1, 5, 3, 4, 19, 4, 46, 4}, {19, 4, 46, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mod_InitDatabase();
        knownModule(2);
        bool withholding = true;
        std::vector<int> asked;
        setModule([&](const _MsgBuf& q) -> std::optional<_MsgBuf> {
            asked.push_back(q.opcode());
            const uint8_t slot = q.payload[1];
            if (withholding && q.opcode() == c.withheld) {
                if (c.nak) return answer(q.opcode(), kMsgCmdNak, {});
                return std::nullopt;
            }
            if (q.opcode() == 46) return valueList({{slot, 9, 0, "1"}});
            if (q.opcode() == 19) return answer(19, kMsgCmdGet, {1, slot, 0x00, 0x20});
            return answer(q.opcode(), kMsgCmdGet, {0, slot, 'T', 0});
        });
        auto askUntil = [&](size_t count) {
            // Counts requests, not turns, since some turns ask nothing. The list must be cleared
            // before the second phase, or the count would already be reached.
            for (int turn = 0; turn < 40 && asked.size() < count; ++turn) mod_DataPollingStep();
        };
        askUntil(c.whileWithheld.size());
        EXPECT_EQ(asked, c.whileWithheld);
        EXPECT_STREQ(rec(2).values[0].value, "1");
        EXPECT_EQ(alarms(2), (std::vector<uint8_t>{0x00, 0x20, 0, 0}));

        withholding = false;
        asked.clear();
        askUntil(c.afterwards.size());
        EXPECT_EQ(asked, c.afterwards);
        const ModuleSlotRecord r = rec(2);
        EXPECT_TRUE(r.serial[0] && r.model[0] && r.swVersion[0] && r.hwVersion[0]);
        setModule(nullptr);
    }
}

TEST_F(ModuleDb, PresenceStepAsksNewModulesAndClearsPulledOnes) {
    std::vector<int> asked;
    setModule([&](const _MsgBuf& c) -> std::optional<_MsgBuf> {
        asked.push_back(c.payload[1]);
        return answer(37, kMsgCmdGet, {0, c.payload[1], 0, '5', ' ', 'D', 'E', 'C', 0});
    });
    setPresent(0, true);
    // Clearing the timer makes a step due on each pass, and kModuleSlots passes take the polling
    // once round the slots. The single request shows that empty slots are not asked, nor is a
    // module that has already answered.
    for (int step = 0; step < kModuleSlots; ++step) {
        modulePollingTimer = 0;
        mod_Polling();
    }
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(rec(1).type, 5);
    EXPECT_EQ(rec(1).flags, 0);

    // Pulled: cleared on its next step although it reported flags 0.
    setPresent(0, false);
    for (int step = 0; step < kModuleSlots; ++step) {
        modulePollingTimer = 0;
        mod_Polling();
    }
    EXPECT_EQ(rec(1).type, kTypeNone);
}

TEST_F(ModuleDb, WideModuleKeepsItsCoveredSlotUntilPulled) {
    setPresent(2, true);
    inventory(3, 0x80, 20, "WIDE");
    for (int step = 0; step < kModuleSlots; ++step) {
        modulePollingTimer = 0;
        mod_Polling();
    }
    // The presence pin of slot 4 is never set, so an ordinary slot in its state would be cleared.
    // It stays because the module in slot 3 covers it, and both go once that module is pulled.
    EXPECT_EQ(rec(4).type, 20) << "slot 4 is covered by the module in slot 3";

    setPresent(2, false);
    for (int step = 0; step < kModuleSlots; ++step) {
        modulePollingTimer = 0;
        mod_Polling();
    }
    EXPECT_EQ(rec(3).type, kTypeNone);
    EXPECT_EQ(rec(4).type, kTypeNone);
}

TEST_F(ModuleDb, PresenceStepWaitsForItsTimer) {
    setPresent(0, true);
    int asked = 0;
    setModule([&](const _MsgBuf&) -> std::optional<_MsgBuf> {
        ++asked;
        return std::nullopt;
    });
    // A timer that has not run out holds back the inventory request but not the reading of the
    // presence pins.
    modulePollingTimer = 3;
    mod_Polling();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(rec(1).present, 1) << "presence is refreshed on every pass";
}

// Two display rows of the front panel.
struct Rows {
    // The same buffer is input and output: the caller writes a slot index as text into it and gets
    // the rows back. It starts all zero, so a row that was not written reads as an empty string.
    char text[2 * kDisplayRowSize] = {};
    std::string row(int i) const { return text + size_t(i) * kDisplayRowSize; }
};

TEST_F(ModuleDb, PluginDisplayMirrorsTheModuleUntilItEnds) {
    knownModule(4, "RXM");
    uint8_t status = 0;
    setModule([&](const _MsgBuf& c) -> std::optional<_MsgBuf> {
        // The status is captured by reference, so the test can change what the module says between
        // two updates. It is the third of ten leading bytes; the 48 characters after them are two
        // rows of 24, padded with blanks.
        std::vector<uint8_t> p{0, c.payload[1], status, 0, 0, 0, 0, 0, 0, 0};
        std::string lines = "Gain 17.0 dB";
        lines.resize(48, ' ');
        p.insert(p.end(), lines.begin(), lines.end());
        return frame(38, kMsgCmdGet, MsgAddress::make(1, 0, kMsgChanBus, kMsgKindGateway), p,
                     kMsgTypeResponse);
    });
    Rows rows;
    // The index counts from 0, so "3" means slot 4, where the module was set up. current_slot
    // keeps the same index while the mirror runs and is -1 when there is none.
    std::snprintf(rows.text, sizeof rows.text, "3");
    mod_GetDisplayFromPlugIn(rows.text);
    EXPECT_EQ(rows.row(0), "Waiting...");
    EXPECT_EQ(plugin_display, 1);
    EXPECT_EQ(current_slot, 3);

    Rows shown;
    EXPECT_EQ(mod_UpdateDisplayFromPlugIn(0, shown.text), 1);
    EXPECT_EQ(shown.row(0), "Gain 17.0 dB            ");

    // Status code 1: the module ends its display, the mirror stops.
    status = 1;
    EXPECT_EQ(mod_UpdateDisplayFromPlugIn(1, shown.text), 0);
    EXPECT_EQ(plugin_display, 0);
    EXPECT_EQ(current_slot, -1);
}

TEST_F(ModuleDb, PluginDisplayOfEmptyAndCoveredSlots) {
    setPresent(2, true);
    inventory(3, 0x80, 20, "WIDE");
    mod_Polling();
    Rows rows;
    std::snprintf(rows.text, sizeof rows.text, "3");  // slot 4, covered by slot 3
    mod_GetDisplayFromPlugIn(rows.text);
    EXPECT_EQ(rows.row(0), "Multi-Slot unit");
    EXPECT_EQ(rows.row(1), "Display on slot 3");
    std::snprintf(rows.text, sizeof rows.text, "7");
    mod_GetDisplayFromPlugIn(rows.text);
    EXPECT_EQ(rows.row(0), "Empty");
    EXPECT_EQ(plugin_display, 0);

    // mod_readSlot also replaces the index text by its result. "2" is slot 3, while "10" lies past
    // the last index, 9, and gives an error text in place of a name.
    char slotText[17] = "2";
    mod_readSlot(slotText);
    EXPECT_STREQ(slotText, "WIDE");
    std::snprintf(slotText, sizeof slotText, "10");
    mod_readSlot(slotText);
    EXPECT_STREQ(slotText, "Invalid Option");
}

}  // namespace
