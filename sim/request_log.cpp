/*
 * Keeps a bounded history of requests behind one mutex. Add stores a record and SetBounds replaces
 * the limits; both then use Shrink to drop records from the front until the limits hold. bytes_ is
 * the sum of SizeOf over the stored records, so code that adds or removes one must adjust it under
 * the same lock. Readers get copies.
 */
#include "sim/request_log.h"

namespace kestrine::sim {

// Uses string sizes, not capacities, so a record gives the same number when Shrink removes it as
// when Add counted it, even if moving it changed its buffers.
std::size_t RequestLog::SizeOf(const SimRequest& request) {
    std::size_t size = sizeof(SimRequest) + request.Kind.size() + request.Procedure.size() +
                       request.Version.size() + request.RawBytes.size() + request.Error.size();
    for (const SimParam& param : request.Params) {
        size += sizeof(SimParam) + param.Value.size();
        for (const auto& [subscript, value] : param.Mult) {
            size += sizeof(subscript) * 2 + subscript.size() + value.size();
        }
    }
    return size;
}

void RequestLog::SetBounds(SimRecording bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
    if (!bounds_.Enabled) {
        requests_.clear();
        bytes_ = 0;
    }
    Shrink();
}

bool RequestLog::Enabled() const {
    std::lock_guard lock(mutex_);
    return bounds_.Enabled;
}

void RequestLog::Add(SimRequest request) {
    std::lock_guard lock(mutex_);
    if (!bounds_.Enabled || bounds_.MaxRequests == 0) {
        return;
    }
    std::size_t size = SizeOf(request);
    // The size is taken again after trimming. If even the trimmed record is over MaxBytes, Shrink
    // empties the log, this record included.
    if (size > bounds_.MaxBytes) {
        request.RawBytes.clear();
        request.RawBytes.shrink_to_fit();
        request.Params.clear();
        request.Params.shrink_to_fit();
        request.Trimmed = true;
        size = SizeOf(request);
    }
    bytes_ += size;
    requests_.push_back(std::move(request));
    Shrink();
}

void RequestLog::Shrink() {
    while (!requests_.empty() &&
           (requests_.size() > bounds_.MaxRequests || bytes_ > bounds_.MaxBytes)) {
        // Subtracted before the pop, while the front record still exists to be measured.
        bytes_ -= SizeOf(requests_.front());
        requests_.pop_front();
    }
}

std::vector<SimRequest> RequestLog::All() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<SimRequest> RequestLog::Of(const std::string& procedure) const {
    std::lock_guard lock(mutex_);
    std::vector<SimRequest> found;
    for (const SimRequest& request : requests_) {
        if (request.Procedure == procedure) {
            found.push_back(request);
        }
    }
    return found;
}

void RequestLog::Clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    bytes_ = 0;
}

std::size_t RequestLog::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace kestrine::sim
