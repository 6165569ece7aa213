#pragma once
// 64-bit row ids: milliseconds since 2020-01-01 00:00 UTC+8 in bits 22-62,
// datacenter id in 17-21, worker id in 7-16, a 7-bit sequence in 0-6.
//
// Every generator of the program has worker and datacenter id 0, and the order
// migration makes one generator per order: two generators starting in one
// millisecond would hand out equal ids. So the last millisecond and sequence
// are kept per (datacenter, worker) for the whole process and every generator
// draws from that; ids are unique across generators, and each generator's ids
// still strictly increase.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::snowflake {

constexpr int64_t epoch = 1577808000000;  // 2019-12-31 16:00:00 UTC
constexpr int workerBits = 10;
constexpr int datacenterBits = 5;
constexpr int sequenceBits = 7;
constexpr int64_t maxSequence = (int64_t{1} << sequenceBits) - 1;

// The (millisecond, sequence) state that generators share.
struct Sequencer;
std::shared_ptr<Sequencer> processSequencer();
std::shared_ptr<Sequencer> newSequencer();  // a private one, for tests

using MsClock = std::function<int64_t()>;  // Unix time in milliseconds
MsClock systemMsClock();

class Snowflake {
public:
    explicit Snowflake(int64_t workerID = 0, int64_t datacenterID = 0);
    Snowflake(int64_t workerID, int64_t datacenterID, MsClock clock,
              std::shared_ptr<Sequencer> sequencer);
    Snowflake(const Snowflake&) = delete;
    Snowflake& operator=(const Snowflake&) = delete;

    int64_t Next();

private:
    std::mutex mu;
    int64_t lastMs = 0;
    int64_t workerID;
    int64_t datacenterID;
    int64_t sequence = 0;
    MsClock clock_;
    std::shared_ptr<Sequencer> sequencer_;
};

std::unique_ptr<Snowflake> New(int64_t workerID, int64_t datacenterID);

}  // namespace velmora::snowflake
