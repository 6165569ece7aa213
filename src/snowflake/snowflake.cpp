#include "snowflake/snowflake.h"

#include <chrono>
#include <map>
#include <utility>

namespace velmora::snowflake {

struct Sequencer {
    std::mutex mu;
    struct Slot {
        int64_t lastMs = 0;
        int64_t sequence = 0;
    };
    std::map<std::pair<int64_t, int64_t>, Slot> slots;  // by (datacenter, worker)
};

std::shared_ptr<Sequencer> processSequencer() {
    static const std::shared_ptr<Sequencer> shared = std::make_shared<Sequencer>();
    return shared;
}

std::shared_ptr<Sequencer> newSequencer() {
    return std::make_shared<Sequencer>();
}

MsClock systemMsClock() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

Snowflake::Snowflake(int64_t workerID, int64_t datacenterID)
    : Snowflake(workerID, datacenterID, systemMsClock(), processSequencer()) {}

Snowflake::Snowflake(int64_t workerID, int64_t datacenterID, MsClock clock,
                     std::shared_ptr<Sequencer> sequencer)
    : workerID(workerID),
      datacenterID(datacenterID),
      clock_(std::move(clock)),
      sequencer_(std::move(sequencer)) {}

int64_t Snowflake::Next() {
    std::lock_guard lock(mu);
    std::lock_guard shared(sequencer_->mu);
    Sequencer::Slot& slot = sequencer_->slots[{datacenterID, workerID}];

    int64_t now = clock_() - epoch;
    // A clock that went back does not move ids back.
    int64_t ms = now > slot.lastMs ? now : slot.lastMs;
    if (ms == slot.lastMs) {
        slot.sequence = (slot.sequence + 1) & maxSequence;
        if (slot.sequence == 0) {
            // All 128 ids of this millisecond are used: wait for the next one.
            do {
                now = clock_() - epoch;
            } while (now <= slot.lastMs);
            ms = now;
        }
    } else {
        slot.sequence = 0;
    }
    slot.lastMs = ms;
    lastMs = ms;
    sequence = slot.sequence;
    return (ms << 22) | (datacenterID << 17) | (workerID << 7) | sequence;
}

std::unique_ptr<Snowflake> New(int64_t workerID, int64_t datacenterID) {
    return std::make_unique<Snowflake>(workerID, datacenterID);
}

}  // namespace velmora::snowflake
