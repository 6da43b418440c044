#pragma once
// Reading everything the controller reports about itself, as a job (Job.h) for kyrenctl
// info and any front end that shows the lot.
#include <cstdint>
#include <optional>
#include <string>

#include "link/LinkInfo.h"
#include "shell/Job.h"
#include "shell/Session.h"

namespace kr::shell {

// Asks every information query (version and bridge first: they decide whether the GSM
// queries are asked at all) and waits, at the engine's pace, until they are answered; then
// `values` holds what the controller reported. Fails when the link ends first ("the link
// ended: " and the engine's words), when cancelled ("interrupted") or when the answers do
// not come within `timeout`. `session` and `values` must outlive the run.
Job informationJob(Session& session, LinkInfoValues& values,
                   std::chrono::milliseconds timeout = std::chrono::minutes(1));

// What the controller told about its identity when it was asked (the production
// queries: DFSEC1, product model number, flash serial number). Each answer count grows
// with every answer, so a front end can tell an answer given on the present connection
// from one left over from an earlier one.
struct ControllerIdentity {
    std::string dfsec1;        // the DFSEC1 text without its "DFSEC1: " key; empty: none
    std::optional<int> model;  // the product model number, when the controller gave one
    std::string flashSerial;   // the flash serial number's digits; empty: none
    std::uint32_t dfsec1Answers = 0, modelAnswers = 0;
    int flashSerialAnswers = 0;
};
ControllerIdentity controllerIdentity(Session& session);

// Asks the controller for its DFSEC1 line and its product model number (the flash serial
// number is not asked: its answer becomes the engine's passcode). Done when either was
// answered; failed, with both reasons, when neither was.
Job identityJob();

// The identity fields a window shows: only what the controller answered since the present
// connection began (an answer left over from another controller is never shown), and
// nothing while there is no link. Fed with the link's state and the engine's identity as
// often as the window likes.
class IdentityView {
public:
    struct Shown {
        std::string dfsec1, model, flashSerial;  // empty: not reported on this connection
        bool operator==(const Shown&) const = default;
    };
    Shown update(bool linked, const ControllerIdentity& now);

private:
    ControllerIdentity base_;
};

}  // namespace kr::shell
