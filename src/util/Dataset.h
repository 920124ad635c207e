// What the dataset state routines need of a dataset: the in-memory tables and the query results
// both offer it.
#pragma once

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
    // Each returns false with a message when the dataset refuses.
    virtual bool post(QString *error) = 0;
    virtual bool edit(QString *error) = 0;

    bool isActive() const { return state() != State::Inactive; }
};

// Closes the dataset when it is open.
void CloseIfActive(Dataset &dataset);

// Posts an open dataset that is not browsing and returns true; false otherwise. A refused post is
// passed on through error (and the result is false).
bool PostIfEditing(Dataset &dataset, QString *error = nullptr);

// False for a closed dataset. Otherwise puts it into edit mode unless it is editing or inserting
// already, and returns true; false when it refuses.
bool EditIfBrowsing(Dataset &dataset);
