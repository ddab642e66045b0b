// Persistent objects and their assignment, and string lists.
#include "platform/core/Classes.h"

#include "platform/core/Strings.h"

namespace kelmora {

// Assignment is tried from both sides: the base Assign hands the job to the source's AssignTo, and
// the base AssignTo ends in a throw. String list access by index checks the range first and leaves
// through ListIndexError, which does not return.
void TPersistent::Assign(TPersistent* source) {
    if (source != nullptr) {
        source->AssignTo(this);
        return;
    }
    // A null source has no AssignTo to call, so the error names it with SNil.
    AssignError(nullptr, this);
}

void TPersistent::AssignTo(TPersistent* dest) { AssignError(this, dest); }

void TPersistent::AssignError(const TObject* source, const TObject* dest) {
    throw EConvertError(Format(strings::SAssignError, source ? source->ClassName() : strings::SNil,
                               dest ? dest->ClassName() : strings::SNil));
}

void ListIndexError(std::ptrdiff_t index) { throw EListError(Format(strings::SListIndexError, int(index))); }

const std::string& TStringList::Get(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[std::size_t(index)];
}

void TStringList::Put(int index, std::string s) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems[std::size_t(index)] = std::move(s);
}

int TStringList::Add(std::string s) {
    FItems.push_back(std::move(s));
    // The new string's index: 0 for the first Add to an empty list.
    return Count() - 1;
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    // Later strings move down by one, so indexes held above this one go stale.
    FItems.erase(FItems.begin() + index);
}

} // namespace kelmora
