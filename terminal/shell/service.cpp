/*
 * Default reference tables: one shared, empty, never-loaded ReferenceData.
 */
#include "shell/service.h"

#include "shell/refdata.h"

const ReferenceData &MainService::referenceData() const {
    static const ReferenceData empty;
    return empty;
}
