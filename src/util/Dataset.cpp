#include "Dataset.h"

void CloseIfActive(Dataset &dataset)
{
    if (dataset.isActive())
        dataset.close();
}

bool PostIfEditing(Dataset &dataset, QString *error)
{
    const Dataset::State state = dataset.state();
    if (state == Dataset::State::Inactive || state == Dataset::State::Browse)
        return false;
    return dataset.post(error);
}

bool EditIfBrowsing(Dataset &dataset)
{
    const Dataset::State state = dataset.state();
    if (state == Dataset::State::Inactive)
        return false;
    if (state == Dataset::State::Edit || state == Dataset::State::Insert)
        return true;
    return dataset.edit(nullptr);
}
