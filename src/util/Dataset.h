// What the dataset state routines need of a dataset: the in-memory tables and the query results
// both offer it.
#pragma once

#include "util/Result.h"

#include <QString>

class Dataset
{
public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };

    virtual ~Dataset() = default;
    virtual State state() const = 0;
    virtual void close() = 0;
    // Each fails with a message when the dataset refuses.
    virtual Status post() = 0;
    virtual Status edit() = 0;

    bool isActive() const { return state() != State::Inactive; }
};

// Closes the dataset when it is open.
void CloseIfActive(Dataset &dataset);

// Posts an open dataset that is not browsing. A dataset that is closed or browsing is a failure
// without a message; a refused post fails with the dataset's message.
Status PostIfEditing(Dataset &dataset);

// False for a closed dataset. Otherwise puts it into edit mode unless it is editing or inserting
// already, and returns true; false when it refuses.
bool EditIfBrowsing(Dataset &dataset);
