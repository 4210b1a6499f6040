#pragma once
// Identifiers, state vectors and delete sets: the bookkeeping shared by updates and documents.

#include "Lib0.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vantu::crdt {

// One unit of content: the author's client id and that author's running clock.
struct Id
{
    uint64_t client = 0;
    uint64_t clock = 0;
    bool operator==(const Id &) const = default;
};

// Client id -> next expected clock.
using StateVector = std::map<uint64_t, uint64_t>;

Result<Id> readId(Decoder &d);
void writeId(Encoder &e, Id id);

Bytes encodeStateVector(const StateVector &sv);
Result<StateVector> decodeStateVector(ByteView bytes);
void writeStateVector(Encoder &e, const StateVector &sv);
Result<StateVector> readStateVector(Decoder &d);

struct DeleteRange
{
    uint64_t clock = 0;
    uint64_t length = 0;
    bool operator==(const DeleteRange &) const = default;
};

// Deleted clock ranges per client.
class DeleteSet
{
public:
    void add(uint64_t client, uint64_t clock, uint64_t length);
    // Sorts each client's ranges by clock and fuses touching or overlapping ones.
    void sortAndMerge();
    bool empty() const { return clients.empty(); }
    bool contains(Id id) const;
    void write(Encoder &e) const; // clients by descending id, as peers write them
    static Result<DeleteSet> read(Decoder &d);

    std::map<uint64_t, std::vector<DeleteRange>> clients;
};

} // namespace vantu::crdt
