#pragma once

#include "workspace/support/SupportRequestItemViewModel.h"

namespace Tarnivex::Workspace {

// Writes a request item as the panel's actions do, for the tests that put an item in a state without
// running the action that would.
class SupportRequestItemWriter {
public:
    explicit SupportRequestItemWriter(SupportRequestItemViewModel& item) : item_(item) {}

    void SetIsBusy(bool value) { item_.SetIsBusy(value); }
    void SetIsSavingNotes(bool value) { item_.SetIsSavingNotes(value); }
    void SetNotesStatus(const QString& value) { item_.SetNotesStatus(value); }
    void SetTransferPendingTo(const QString& value) { item_.SetTransferPendingTo(value); }
    void SetIsInvitationPending(bool value) { item_.SetIsInvitationPending(value); }
    void SetTransferStatus(const QString& value) { item_.SetTransferStatus(value); }
    void SetIsLoadingColleagues(bool value) { item_.SetIsLoadingColleagues(value); }
    void SetColleagues(const std::vector<Contracts::TeamMemberDto>& members)
    {
        item_.SetColleagues(members, {}, {});
    }

private:
    SupportRequestItemViewModel& item_;
};

} // namespace Tarnivex::Workspace
