#include "LabModules.h"

#include "TestLab.h"
#include "ContentApi.h"
#include "OrderApiLab.h"
#include "PaymentLab.h"
#include "UpdateServer.h"
#include "UploadLab.h"

void installLabModules(TestLab& lab, const QString& dataDir)
{
    // ---------------------------------------------------------------------
    // Lab modules are installed here, one call per module, each defined in a
    // source file of its own in testlab/ (for example the order API with the
    // picture upload, the content API). A module adds its replies with
    // lab.addHandler(...) and keeps its state in the handler's captures.
    // ---------------------------------------------------------------------
    installContentApi(lab, dataDir);
    installUpdateServer(lab, dataDir);
    OrderApiLab* orderApi = installOrderApi(lab, dataDir);
    installUploadLab(lab, *orderApi, dataDir);
    installPaymentLab(lab, *orderApi);
}
