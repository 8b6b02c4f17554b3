// Order states as the order server counts them; the texts of the states are
// those of the order history (HistoryDialog::StatusKlartext).
#pragma once

enum AuftragStatus : int {
    AuftragDefekt = 0,
    AuftragErfasst = 1,
    AuftragBerechnet = 2,
    AuftragSenden = 3,
    AuftragGesendet = 4,
    AuftragProduktion = 5,
    AuftragVersand = 6,
    AuftragErledigt = 7,
    AuftragAbholung = 8,
    AuftragStorniert = 9,
    AuftragBezahlt = 10,
    AuftragErfasst2 = 11,
    AuftragBilddatenUnvollstaendig = 12,
    AuftragBezahltSofort = 13,
    AuftragKeinStatus = 99
};
