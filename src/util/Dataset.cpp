/*
 * Checks a dataset's state before closing, posting or editing it, so that each call is made only
 * where it applies.
 */
#include "Dataset.h"

void CloseIfActive(Dataset &dataset)
{
    if (dataset.isActive())
        dataset.close();
}

Status PostIfEditing(Dataset &dataset)
{
    const Dataset::State state = dataset.state();
    if (state == Dataset::State::Inactive || state == Dataset::State::Browse)
        return Failure{};
    return dataset.post();
}

bool EditIfBrowsing(Dataset &dataset)
{
    const Dataset::State state = dataset.state();
    if (state == Dataset::State::Inactive)
        return false;
    // An insert under way counts as editing and is left as it is.
    if (state == Dataset::State::Edit || state == Dataset::State::Insert)
        return true;
    return dataset.edit().ok();
}
