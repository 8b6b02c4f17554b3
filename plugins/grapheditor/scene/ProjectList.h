#pragma once

#include <QList>

// The elements of list that are not null and are an S, in list order.
template <typename T, typename S>
QList<S*> projectList(const QList<T*>& list)
{
    QList<S*> result;
    for (T* element : list) {
        if (!element)
            continue;
        if (S* projected = dynamic_cast<S*>(element))
            result.append(projected);
    }
    return result;
}
