// The scene changes the service hands to the computers' executors, and which executors are
// linked right now. The executor routes serve the queue to the executors; a run's scenario (or a
// test) puts work in and waits for the artist's outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace standin {

struct WorkItem {
    std::string id, device_id;
    nlohmann::json request;  // as the device receives it
    std::string run_id;      // the run that asked for it; empty when a test did
    // "queued", then "delivered", then "done"; or, unanswered, "withdrawn" (the run that asked
    // stopped) or "expired" (its time ran out). The executor lets go of those two unanswered.
    // An outcome that comes after either is still kept, as "late": an executor may have carried
    // the change out while the service could not hear it.
    std::string state = "queued";
    nlohmann::json outcome;  // null until the device reported it
    bool delivered = false;  // an executor took it at some point
    // While its run waits for the outcome (`wait_outcome`): how long the run goes on waiting for
    // one on its way once the request expired.
    std::optional<std::chrono::milliseconds> run_waits_late;
    std::string unanswered;  // "withdrawn" or "expired" once it ended so, kept when an outcome came late
    std::chrono::steady_clock::time_point ended_at{};  // when it ended unanswered
    // Past this an unanswered request has expired: its "expiresIn" after it was queued, then
    // after its first delivery (the executor counts from then), with a moment for an answer on
    // its way. Handed out again, to an executor that took over, it keeps that expiry.
    std::chrono::steady_clock::time_point expires_at{};

    bool open() const { return state == "queued" || state == "delivered"; }
    // Its run still waits for an outcome on its way although the request expired, and goes on by
    // a late one. Decided by the item alone, so that an outcome reported just after the expiry
    // finds the run waiting however late the run's own thread gets to look.
    bool awaited_late(std::chrono::steady_clock::time_point now) const {
        return run_waits_late && delivered && state == "expired" && now < ended_at + *run_waits_late;
    }
};

// What an executor tells the service about itself as it polls: the project folder it works in.
struct Presence {
    std::string instance;
    std::string workspace_id, folder;
    int open_polls = 0;
    std::chrono::steady_clock::time_point last_seen{};
};

struct DeviceWork {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, WorkItem> items;                  // by request id
    std::map<std::string, std::deque<std::string>> queued;  // device id -> request ids, oldest first
    // The executor process that polls for each device, named by the "instance" it polls with.
    // A device runs one executor at a time: a new instance takes over, the polls of the one it
    // replaced end empty, and what that one was given but never settled is handed out again.
    std::map<std::string, Presence> presence;
    // The project folders the executors named, by device and folder id: a session's files go to
    // its own folder even while its computer's executor works in another one.
    std::map<std::pair<std::string, std::string>, std::string> folders;

    // Queues `request` (its "requestId" is `id`, its "expiresIn" the seconds it waits) for the
    // device, asked by run `run_id` if any.
    void queue(const std::string& device_id, const std::string& id, nlohmann::json request,
               const std::string& run_id = {});
    struct Outcome {
        std::optional<nlohmann::json> reported;  // {"approved", "forSession", "asked"}, none if none came
        bool delivered = false;                  // an executor took the request
    };
    // Waits for the device's outcome of `id` until `deadline` or the request's own expiry (it has
    // then expired), or until `give_up` (called without the lock) says so (it is withdrawn). A
    // request that ends unanswered is taken out of the device's queue. A delivered one that
    // expired is waited for `late` longer, counted from when the wait saw it expire: a service
    // that was held still (a frozen process, a stalled machine) finds every request past its
    // time at once, while the executor's outcome is already on its way.
    Outcome wait_outcome(const std::string& id, std::chrono::steady_clock::time_point deadline,
                         std::chrono::milliseconds late, const std::function<bool()>& give_up);
    // The project folder of the device's linked executor; none while no executor is linked.
    std::optional<Presence> linked(const std::string& device_id);
    // The path of the device's project folder `workspace_id` as its executor last named it; empty
    // when it never did.
    std::string folder(const std::string& device_id, const std::string& workspace_id);

    // --- caller holds mutex ------------------------------------------------------------------
    // Marks every open request past its expiry as expired.
    void expire_due();
    // Hands the request out to an executor: delivered, its expiry counted from now the first
    // time. Answers the request as the executor receives it: its "expiresIn" is what is left of
    // the first count, since the executor counts it from when it receives it.
    nlohmann::json deliver(WorkItem& item);
    // Ends an open request unanswered with `state` ("withdrawn" or "expired").
    void end_unanswered(WorkItem& item, const char* state);
    // Keeps the device's outcome of `item`: "done" while it is open (or done), "late" after it
    // ended unanswered. True when a run goes by it.
    bool report(WorkItem& item, nlohmann::json outcome);
};

}  // namespace standin
