#!/usr/bin/env python3
"""Writes catalogue.json, the article list that the tarifix stand-in serves.

The list is kept here as compact Python rows so that net prices, VAT and the
quantity steps stay consistent; run this script after editing a row:

    python3 standins/tarifix/tools/make_catalogue.py

The order of the rows is the order of GetArtikelListe. Options, accessories
and surcharges have no print size; they sit in the group of the products they
go with, because the article dialogs skip size-less articles and would
otherwise show an empty tab for their group.
"""
import json
import os

# Article groups: number -> name (GetWarengruppe and every article's WGName).
GROUPS = {
    "0100": "Versand",
    "0200": "Fotoabzüge",
    "0210": "Poster",
    "0300": "Sonderformate",
    "0400": "Fotosets",
    "0500": "Leinwand",
    "0510": "Alu-Dibond & Acryl",
    "0600": "Fotogeschenke",
    "0700": "Fotobücher",
    "0710": "Seiten 30x20 Querformat",
    "0720": "Seiten 20x30 Hochformat",
    "0730": "Seiten 21x21 Quadrat",
    "0740": "Einbände",
    "0750": "Papieroptionen",
    "0760": "Elternalben",
    "0770": "Elternalbum-Seiten",
}

PRINT_SURFACES = ["glänzend", "matt"]
ALL_CODES = ["1", "2", "4", "5"]


def net(gross, vat):
    return round(gross / (1.0 + vat / 100.0), 2)


def art(nr, name, short, line, group, price, *, size=(0, 0), dpi=0,
        surfaces=(), flags=(), trim=(0.0, 0.0), steps=(), vat=19.0,
        zuschlag="", zusatz="", promo=None, weight=0.0):
    rec = {
        "ArtNr": nr,
        "Bezeichnung": name,
        "Kurzbezeichnung": short,
        "Warengruppe": line,
        "WGNummer": group,
        "WGName": GROUPS[group],
        "Preis": price,
        "PreisNetto": net(price, vat),
        "MwSt": vat,
        "Breite": size[0],
        "Hoehe": size[1],
        "Aufloesung": dpi,
        "Oberflaechen": list(surfaces),
        "Flags": list(flags),
        "BeschnittBreite": trim[0],
        "BeschnittLaenge": trim[1],
        "ZuschlagArtNr": zuschlag,
        "Zusatzartikel": zusatz,
        "AktionVon": "",
        "AktionBis": "",
        "AktionPreis": 0.0,
        "AktionPreisNetto": 0.0,
        "Staffelpreise": [{"ab": ab, "preis": p, "preisNetto": net(p, vat)}
                          for ab, p in steps],
        "ZusatzWert1": weight,
    }
    if promo:
        von, bis, pprice = promo
        rec["AktionVon"] = von
        rec["AktionBis"] = bis
        rec["AktionPreis"] = pprice
        rec["AktionPreisNetto"] = net(pprice, vat)
    return rec


A = []

# --- prints ---------------------------------------------------------------
A += [
    art("A0913", "Fotoabzug 9x13", "9x13", "BILD", "0200", 0.12,
        size=(90, 130), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), steps=[(1, 0.12), (100, 0.10), (250, 0.09)], weight=0.002),
    art("A1015", "Fotoabzug 10x15", "10x15", "BILD", "0200", 0.15,
        size=(100, 150), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), steps=[(1, 0.15), (100, 0.12), (500, 0.10)], weight=0.003),
    art("A1318", "Fotoabzug 13x18", "13x18", "BILD", "0200", 0.29,
        size=(130, 180), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), steps=[(1, 0.29), (50, 0.25)],
        promo=("2024-01-01T00:00:00", "2099-12-31T23:59:59", 0.19), weight=0.005),
    art("A1521", "Fotoabzug 15x21", "15x21", "BILD", "0200", 0.49,
        size=(150, 210), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), weight=0.007),
    art("A2030", "Fotoabzug 20x30", "20x30", "BILD", "0200", 1.99,
        size=(200, 300), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.5, 1.5), steps=[(1, 1.99), (10, 1.79)],
        promo=("2020-06-01T00:00:00", "2020-06-30T23:59:59", 1.49), weight=0.012),
    art("A3045", "Fotoabzug 30x45", "30x45", "BILD", "0200", 5.99,
        size=(300, 450), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(2.0, 2.0), weight=0.03),
    art("P4060", "Poster 40x60", "Poster 40x60", "BILD", "0210", 12.99,
        size=(400, 600), dpi=150, surfaces=["glänzend", "matt", "seidenmatt"],
        flags=["1", "2", "5", "7"], trim=(3.0, 3.0), zuschlag="VPK02", zusatz="VPK02",
        weight=0.08),
    art("P5075", "Poster 50x75", "Poster 50x75", "BILD", "0210", 19.99,
        size=(500, 750), dpi=150, surfaces=["glänzend", "matt", "seidenmatt"],
        flags=["1", "2", "5", "7"], trim=(3.0, 3.0), zuschlag="VPK02", zusatz="VPK02",
        weight=0.12),
    art("S1010", "Fotoabzug quadratisch 10x10", "10x10", "BILD", "0300", 0.39,
        size=(100, 100), dpi=300, surfaces=PRINT_SURFACES, flags=["1", "4", "5"],
        trim=(1.0, 1.0), steps=[(1, 0.39), (50, 0.35)], weight=0.002),
    art("S1030", "Panorama-Abzug 10x30", "Panorama 10x30", "BILD", "0300", 1.49,
        size=(100, 300), dpi=300, surfaces=PRINT_SURFACES, flags=["1", "2", "5"],
        trim=(1.0, 1.0), weight=0.006),
    art("ZRS01", "Rückseitendruck", "Rückseitendruck", "BILD", "0200", 0.02),
    art("ZLAM01", "Poster-Laminierung matt", "Laminierung", "BILD", "0210", 4.90),
]

# --- sets -----------------------------------------------------------------
A += [
    art("SET1015", "Fotoset 10x15 im Paket", "Set 10x15", "SET", "0400", 0.09,
        size=(100, 150), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), steps=[(1, 0.09), (100, 0.08), (300, 0.07)], zusatz="SETBOX"),
    art("SET1318", "Fotoset 13x18 im Paket", "Set 13x18", "SET", "0400", 0.19,
        size=(130, 180), dpi=300, surfaces=PRINT_SURFACES, flags=ALL_CODES,
        trim=(1.0, 1.0), steps=[(1, 0.19), (100, 0.17)], zusatz="SETBOX"),
    art("SETBOX", "Fotobox für Fotosets", "Fotobox", "SET", "0400", 4.90),
]

# --- wall pictures ----------------------------------------------------------
A += [
    art("L3040", "Leinwand 30x40 Hochformat", "Leinwand 30x40", "WALL", "0500", 29.90,
        size=(300, 400), dpi=150, surfaces=["Leinwand"], flags=["1", "5"],
        trim=(25.0, 25.0), zuschlag="VPK01", zusatz="VPK01", weight=0.9),
    art("L4030", "Leinwand 40x30 Querformat", "Leinwand 40x30", "WALL", "0500", 29.90,
        size=(400, 300), dpi=150, surfaces=["Leinwand"], flags=["1", "5"],
        trim=(25.0, 25.0), zuschlag="VPK01", zusatz="VPK01", weight=0.9),
    art("L6090", "Leinwand 60x90", "Leinwand 60x90", "WALL", "0500", 59.90,
        size=(600, 900), dpi=120, surfaces=["Leinwand"], flags=["1", "5"],
        trim=(30.0, 30.0), zuschlag="VPK01", zusatz="VPK01", weight=2.4),
    art("D3020", "Alu-Dibond 30x20 Querformat", "Alu 30x20", "WALL", "0510", 24.90,
        size=(300, 200), dpi=200, surfaces=["Alu-Dibond"], flags=["1", "5"],
        trim=(3.0, 3.0), zuschlag="VPK01", zusatz="VPK01", weight=0.6),
    art("D2030", "Alu-Dibond 20x30 Hochformat", "Alu 20x30", "WALL", "0510", 24.90,
        size=(200, 300), dpi=200, surfaces=["Alu-Dibond"], flags=["1", "5"],
        trim=(3.0, 3.0), zuschlag="VPK01", zusatz="VPK01", weight=0.6),
    art("X4030", "Acrylglas 40x30", "Acryl 40x30", "WALL", "0510", 49.90,
        size=(400, 300), dpi=200, surfaces=["Acrylglas"], flags=["1", "5"],
        trim=(3.0, 3.0), zuschlag="VPK01", zusatz="VPK01", weight=1.3),
    art("L2060", "Panorama-Leinwand 20x60", "Panorama 20x60", "WALL", "0500", 39.90,
        size=(200, 600), dpi=150, surfaces=["Leinwand"], flags=["1", "5"],
        trim=(25.0, 25.0), zuschlag="VPK01", zusatz="VPK01", weight=1.0),
    art("ZAUF01", "Aufhängesystem", "Aufhängung", "WALL", "0500", 3.90),
    art("ZRAH01", "Schattenfugenrahmen schwarz", "Schattenfuge", "WALL", "0500", 29.90),
]

# --- gifts ----------------------------------------------------------------
A += [
    art("T01", "Fototasse", "Fototasse", "GIFT", "0600", 12.90,
        size=(200, 90), dpi=300, surfaces=["Keramik"], trim=(2.0, 2.0), zusatz="ZGB01"),
    art("T02", "Zaubertasse", "Zaubertasse", "GIFT", "0600", 16.90,
        size=(200, 90), dpi=300, surfaces=["Keramik"], trim=(2.0, 2.0), zusatz="ZGB01",
        promo=("2024-01-01T00:00:00", "2099-12-31T23:59:59", 14.90)),
    art("K01", "Fotokissen 40x40", "Fotokissen", "GIFT", "0600", 19.90,
        size=(400, 400), dpi=150, surfaces=["Stoff"], trim=(10.0, 10.0)),
    art("M01", "Mauspad 23x19", "Mauspad", "GIFT", "0600", 9.90,
        size=(230, 190), dpi=300, surfaces=["Standard"], trim=(3.0, 3.0)),
    art("T01S", "Zusatzseite Fototasse", "Tasse 2. Seite", "GIFT", "0600", 2.00),
    art("K01S", "Kissenrückseite bedruckt", "Rückseite", "GIFT", "0600", 4.00),
    art("ZGB01", "Geschenkkarton", "Geschenkkarton", "GIFT", "0600", 1.50),
]

# --- photo books ------------------------------------------------------------
PAGE_FLAGS = ["1", "2", "5"]
A += [
    art("FB3020", "Fotobuch 30x20 Querformat", "Fotobuch quer", "BUCH", "0700", 29.95),
    art("FB2030", "Fotobuch 20x30 Hochformat", "Fotobuch hoch", "BUCH", "0700", 29.95),
    art("FB2121", "Fotobuch 21x21 Quadrat", "Fotobuch quadratisch", "BUCH", "0700", 24.95),
    art("FBS3020", "Fotobuchseite 30x20 Standard", "Seite 30x20", "BUCH", "0710", 1.00,
        size=(300, 200), dpi=300, surfaces=["matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBS3020P", "Fotobuchseite 30x20 Premium", "Seite 30x20 Premium", "BUCH", "0710", 1.80,
        size=(300, 200), dpi=300, surfaces=["glänzend", "matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBS2030", "Fotobuchseite 20x30 Standard", "Seite 20x30", "BUCH", "0720", 1.00,
        size=(200, 300), dpi=300, surfaces=["matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBS2030P", "Fotobuchseite 20x30 Premium", "Seite 20x30 Premium", "BUCH", "0720", 1.80,
        size=(200, 300), dpi=300, surfaces=["glänzend", "matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBS2121", "Fotobuchseite 21x21 Standard", "Seite 21x21", "BUCH", "0730", 0.80,
        size=(210, 210), dpi=300, surfaces=["matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBS2121P", "Fotobuchseite 21x21 Premium", "Seite 21x21 Premium", "BUCH", "0730", 1.40,
        size=(210, 210), dpi=300, surfaces=["glänzend", "matt"], flags=PAGE_FLAGS, trim=(3.0, 3.0)),
    art("FBE3020H", "Hardcover 30x20", "Hardcover", "BUCH", "0740", 10.00,
        size=(300, 200), dpi=300, surfaces=["matt", "glänzend"], trim=(15.0, 15.0)),
    art("FBE3020S", "Softcover 30x20", "Softcover", "BUCH", "0740", 0.00,
        size=(300, 200), dpi=300, surfaces=["matt"], trim=(5.0, 5.0)),
    art("FBE2030H", "Hardcover 20x30", "Hardcover", "BUCH", "0740", 10.00,
        size=(200, 300), dpi=300, surfaces=["matt", "glänzend"], trim=(15.0, 15.0)),
    art("FBE2030S", "Softcover 20x30", "Softcover", "BUCH", "0740", 0.00,
        size=(200, 300), dpi=300, surfaces=["matt"], trim=(5.0, 5.0)),
    art("FBE2121H", "Hardcover 21x21", "Hardcover", "BUCH", "0740", 8.00,
        size=(210, 210), dpi=300, surfaces=["matt", "glänzend"], trim=(15.0, 15.0)),
    art("FBE2121S", "Softcover 21x21", "Softcover", "BUCH", "0740", 0.00,
        size=(210, 210), dpi=300, surfaces=["matt"], trim=(5.0, 5.0)),
    art("FBP170", "Papier 170 g matt", "170 g matt", "BUCH", "0750", 0.00),
    art("FBP250", "Papier 250 g Premium", "250 g Premium", "BUCH", "0750", 0.50),
    art("BB15-3020", "Elternalbum 15x10 zum Fotobuch 30x20", "Elternalbum quer", "BUCH", "0760", 14.95),
    art("BB15-2030", "Elternalbum 10x15 zum Fotobuch 20x30", "Elternalbum hoch", "BUCH", "0760", 14.95),
    art("BB15-2121", "Elternalbum 15x15 zum Fotobuch 21x21", "Elternalbum quadratisch", "BUCH", "0760", 12.95),
    art("EAS3020", "Elternalbum-Seite 15x10 Standard", "Albumseite 15x10", "BUCH", "0770", 0.40),
    art("EAS3020P", "Elternalbum-Seite 15x10 Premium", "Albumseite 15x10 Premium", "BUCH", "0770", 0.70),
    art("EAS2030", "Elternalbum-Seite 10x15 Standard", "Albumseite 10x15", "BUCH", "0770", 0.40),
    art("EAS2030P", "Elternalbum-Seite 10x15 Premium", "Albumseite 10x15 Premium", "BUCH", "0770", 0.70),
    art("EAS2121", "Elternalbum-Seite 15x15 Standard", "Albumseite 15x15", "BUCH", "0770", 0.35),
    art("EAS2121P", "Elternalbum-Seite 15x15 Premium", "Albumseite 15x15 Premium", "BUCH", "0770", 0.60),
]

# --- shipping -----------------------------------------------------------------
A += [
    art("V01", "Standardversand", "Standard", "VERSAND", "0100", 3.95, flags=["V"]),
    art("V02", "Paketversand DHL", "Paket", "VERSAND", "0100", 5.95, flags=["V", "NOPOST"]),
    art("V03", "Expressversand", "Express", "VERSAND", "0100", 12.90, flags=["V", "NOPOST"]),
    art("V04", "Samstagszustellung", "Samstag", "VERSAND", "0100", 19.90, flags=["V", "SAT", "NOPOST"]),
    art("V05", "Versand in die Schweiz (steuerfrei)", "Schweiz", "VERSAND", "0100", 14.90,
        flags=["V", "NOPOST"], vat=0.0),
    art("VPK01", "Sperrgutzuschlag Wandbild", "Sperrgut", "VERSAND", "0100", 6.90, flags=["PACK"]),
    art("VPK02", "Versandrolle Poster", "Versandrolle", "VERSAND", "0100", 2.50, flags=["PACK"]),
]

for i, a in enumerate(A):
    a["Zusatz1"] = (i + 1) * 10   # sort key of the price server; not read by the client
    a["Zusatz2"] = 0
    a["ZusatzWert2"] = 0.0
    a["ZusatzWert3"] = 0.0

doc = {"Version": 1, "Warengruppen": GROUPS, "Artikel": A}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "catalogue.json")
with open(out, "w", encoding="utf-8") as f:
    json.dump(doc, f, ensure_ascii=False, indent=2)
    f.write("\n")
print("wrote", os.path.normpath(out), len(A), "articles")
