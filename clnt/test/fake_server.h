// A fake server for the tests of the craft line interface: it reads the
// requests from the server queue of the test's root, records them and
// stores its replies in the response table, as a session's event thread
// would.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eeprom_env.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"

namespace clnttest {

inline constexpr const char* kNoReply = "<none>";

// Plays the server: records every request and answers it with the reply
// set for its label (a reply of kNoReply is never sent).
class FakeServer {
   public:
    FakeServer() {
        std::ofstream(devtest::root() + kServerKeyFile).put('\0');
        queue_ = msgget(ZVkeyOf(kServerKeyFile), IPC_CREAT | 0600);
        EXPECT_GE(queue_, 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        msgctl(queue_, IPC_RMID, nullptr);  // ends the receive
        thread_.join();
    }
    void reply(const std::string& label, const std::string& value) {
        std::lock_guard<std::mutex> l(m_);
        replies_[label] = value;
    }
    std::vector<ReqStruct> requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

   private:
    void serve() {
        CommMsg msg;
        while (msgrcv(queue_, &msg, sizeof msg.text, 0, 0) >= 0) {
            ReqStruct req;
            if (parseRequestStr(msg.text, &req) != 0) continue;
            std::string value = "12.5";
            {
                std::lock_guard<std::mutex> l(m_);
                requests_.push_back(req);
                if (replies_.count(req.attrLabel)) value = replies_[req.attrLabel];
            }
            if (value == kNoReply) continue;
            std::lock_guard<std::recursive_mutex> lock(commMutex());
            NotifyStruct n;
            initNotifyStruct(&n, &req);
            std::snprintf(n.value, sizeof n.value, "%s", value.c_str());
            CommMsg answer = {MSG_TYPE_REQUEST, {}};
            std::snprintf(answer.text, sizeof answer.text, "%s", createResponseStr(&n));
            insertMsgToQue(&answer);
        }
    }
    int queue_ = -1;
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, std::string> replies_;
    std::vector<ReqStruct> requests_;
};

}  // namespace clnttest
