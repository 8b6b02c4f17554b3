#pragma once

#include <QVariant>

// Something that lends out one resource at a time: the borrower takes it,
// works on it and gives the same resource back.
class SingleResourceLoaner
{
public:
    virtual ~SingleResourceLoaner() = default;
    virtual QVariant takeResource() = 0;
    virtual void returnResource(const QVariant& resource) = 0;
};
