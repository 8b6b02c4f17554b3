#!/usr/bin/env python3
"""Writes the sample content of the content server (server form: "data" with
"id" and "attributes") into resources/content/sample/. The test lab serves
it, the tests use it as fixtures and the build turns it into the seed
archive. Pictures are not stored: uploads.json describes each upload and the
lab and the seed tool draw it (SampleMedia)."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "sample")

uploads = {}
media_ids = [1000]


late_media_ids = [1100]


def media(name, w, h, farbe, motiv="verlauf", farbe2="#ffffff", late=False):
    """A media relation as the server populates it; registers the upload.
    Pictures added later (late) count on from 1101, so the ids of the others
    stay as they were."""
    base, ext = os.path.splitext(name)
    uploads[name] = {"w": w, "h": h, "farbe": farbe, "farbe2": farbe2, "motiv": motiv}
    ids = late_media_ids if late else media_ids
    ids[0] += 1
    mime = "image/png" if ext == ".png" else "image/jpeg"
    return {"data": {"id": ids[0], "attributes": {
        "name": name, "alternativeText": None, "width": w, "height": h,
        "hash": base, "ext": ext, "mime": mime, "size": round(w * h / 4000.0, 2),
        "url": "/uploads/" + name, "provider": "local"}}}


def no_media():
    return {"data": None}


def entry(i, attrs):
    a = {"createdAt": "2026-01-12T08:00:00.000Z", "updatedAt": "2026-11-20T09:30:00.000Z",
         "publishedAt": "2026-01-12T08:00:00.000Z"}
    a.update(attrs)
    return {"id": i, "attributes": a}


def write(name, obj):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        json.dump(obj, f, ensure_ascii=False, indent=1)
        f.write("\n")


def collection(items):
    return {"data": items, "meta": {"pagination": {"page": 1, "pageSize": 25, "pageCount": 1, "total": len(items)}}}


# ---------------------------------------------------------------- side menu
menu = []
def menu_entry(i, titel, aktion, button, order, parent=0, bild=None, plattform=None, aktiv=True):
    attrs = {"Titel": titel, "Aktion": aktion, "Button_Text": button, "Reihenfolge": order,
             "Aktiv": aktiv,
             "Parent": {"data": {"id": parent, "attributes": {}}} if parent else {"data": None},
             "Bild": bild if bild else no_media()}
    if plattform:
        attrs["Plattform"] = plattform
    menu.append(entry(i, attrs))

menu_entry(1, "Fotoabzüge", "zelvio:fotobestellung;0200;Fotoabzüge bestellen", "Fotos bestellen", 10,
           bild=media("menu_bild_a71c3e.jpg", 960, 540, "#d9822b", "landschaft"))
menu_entry(2, "Fotosets", "zelvio:setbestellung;0400;Fotosets im Paket", "Set bestellen", 20,
           bild=media("menu_set_5b20d1.jpg", 960, 540, "#d8d2c4", "fotosets", "#6a8caf"))
menu_entry(3, "Wandbilder", "zelvio:wandbildbestellung;0500;Leinwand, Alu-Dibond und Acryl", "Wandbild gestalten", 30,
           bild=media("menu_wall_0e9f44.jpg", 960, 540, "#3c6e47", "landschaft"))
menu_entry(4, "Fotogeschenke", "zelvio:fotogeschenke;GESCHENKE;Fotogeschenke gestalten", "Geschenk gestalten", 40,
           bild=media("menu_gift_c4d812.jpg", 960, 540, "#e8e0d0", "geschenke", "#b8325a"))
menu_entry(5, "Fotobücher", "zelvio:fotobuch;FOTOBUCH;Ihr Fotobuch", "Fotobuch gestalten", 50,
           bild=media("menu_buch_91aa07.jpg", 960, 540, "#e0d8c0", "buecher", "#4b3f72"))
menu_entry(6, "Service", "zelvio:hilfe", "Hilfe öffnen", 60)
# children: every entry that opens a product line shows its own picture
menu_entry(11, "Fotoabzüge 9x13 bis 30x45", "zelvio:fotobestellung;0200;Fotoabzüge", "Jetzt bestellen", 1, parent=1,
           bild=media("menu_abzug_3c9e21.jpg", 960, 540, "#e09a48", "landschaft", late=True))
menu_entry(12, "Poster", "zelvio:fotobestellung;0210;Poster", "Poster bestellen", 2, parent=1,
           bild=media("menu_poster_8d14b7.jpg", 960, 540, "#4070c0", "landschaft", late=True))
menu_entry(13, "Sonderformate", "zelvio:fotobestellung;0300;Quadrat und Panorama", "Jetzt bestellen", 3, parent=1,
           bild=media("menu_sonder_51f0ac.jpg", 960, 540, "#e8e0d0", "sonderformate", "#8c4f2e", late=True))
menu_entry(21, "Fotoset 10x15", "zelvio:setbestellung;0400;Fotoset 10x15", "Set bestellen", 1, parent=2,
           bild=media("menu_set10_a2d93e.jpg", 960, 540, "#e8e0d0", "fotoset", "#70a050", late=True))
menu_entry(31, "Leinwand", "zelvio:wandbildbestellung;0500;Leinwand", "Leinwand gestalten", 1, parent=3,
           bild=media("menu_leinwand_6b0e55.jpg", 960, 540, "#506070", "landschaft", late=True))
menu_entry(32, "Alu-Dibond & Acryl", "zelvio:wandbildbestellung;0510;Alu-Dibond und Acrylglas", "Jetzt gestalten", 2, parent=3,
           bild=media("menu_alu_f3c812.jpg", 960, 540, "#b9ad9c", "alu_acryl", "#2f5f8c", late=True))
menu_entry(41, "Fototassen", "zelvio:fotogeschenke;GESCHENKE;Fototassen", "Tasse gestalten", 1, parent=4,
           bild=media("menu_tassen_9e4d20.jpg", 960, 540, "#f0f0f0", "tasse", "#b8325a", late=True))
menu_entry(42, "Fotokissen & Mauspad", "zelvio:fotogeschenke;GESCHENKE;Kissen und Mauspads", "Jetzt gestalten", 2, parent=4,
           bild=media("menu_kissen_27b6c4.jpg", 960, 540, "#e8e0d0", "kissen_mauspad", "#b8325a", late=True))
menu_entry(51, "Fotobuch Querformat", "zelvio:fotobuch;FOTOBUCH;Fotobuch 30x20", "Fotobuch gestalten", 1, parent=5,
           bild=media("menu_buch_quer_0c7a1f.jpg", 960, 540, "#5a4a8a", "buch", "#e0d8c0", late=True))
menu_entry(52, "Fotobuch Hochformat", "zelvio:fotobuch;FOTOBUCH;Fotobuch 20x30", "Fotobuch gestalten", 2, parent=5,
           bild=media("menu_buch_hoch_d85e03.jpg", 960, 540, "#5a4a8a", "buch", "#e0d8c0", late=True))
menu_entry(53, "Fotobuch Quadrat", "zelvio:fotobuch;FOTOBUCH;Fotobuch 21x21", "Fotobuch gestalten", 3, parent=5,
           bild=media("menu_buch_quadrat_49b2e7.jpg", 960, 540, "#5a4a8a", "buch", "#e0d8c0", late=True))
menu_entry(61, "Preisliste", "zelvio:preise", "Preise ansehen", 1, parent=6)
menu_entry(62, "Meine Bestellungen", "zelvio:history", "Bestellungen ansehen", 2, parent=6)
menu_entry(63, "Kontakt", "zelvio:kontakt", "Kontakt aufnehmen", 3, parent=6)
menu_entry(64, "Fotos aus der Mediathek", "zelvio:fotobestellung;0200;Fotos aus der Mediathek", "Mediathek öffnen", 4, parent=6, plattform="mac",
           bild=media("menu_mediathek_e61a3d.jpg", 960, 540, "#1e1e20", "mediathek", "#8c5a1e", late=True))
menu_entry(65, "Windows-Tipps", "zelvio:hilfe", "Tipps lesen", 5, parent=6, plattform="win")
menu_entry(66, "Adventsaktion (beendet)", "zelvio:fotobestellung;0200;Adventsaktion", "Zur Aktion", 6, parent=6, aktiv=False)
write("software-menues.json", collection(menu))

# ---------------------------------------------------------------- help
help_items = []
def help_entry(i, slug, titel, kat, order, html, aktiv=True):
    help_items.append(entry(i, {"Slug": slug, "Titel": titel, "Kategorie": kat, "Reihenfolge": order,
                                "Aktiv": aktiv, "Inhalt_HTML": html}))

media("hilfe_ordner_2b7e10.png", 640, 360, "#5a7d9a", "streifen")
media("hilfe_zuschnitt_8c31f2.png", 640, 360, "#9a5a7d", "kreise")
help_entry(1, "erste-schritte", "Erste Schritte", "Start", 1,
           "<h2>Willkommen bei Tarnwell</h2><p>Wählen Sie links eine Produktlinie, zum Beispiel "
           "<a href=\"zelvio:fotobestellung\">Fotoabzüge</a>, und ziehen Sie Ihre Bilder in das Fenster.</p>")
help_entry(2, "bilder-auswaehlen", "Bilder auswählen", "Bilddaten", 2,
           "<p>Im Ordnerbaum links wählen Sie den Ordner mit Ihren Bildern.</p>"
           "<p><img src=\"/uploads/hilfe_ordner_2b7e10.png\" width=\"100%\"></p>")
help_entry(3, "bildausschnitt", "Bildausschnitt festlegen", "Bilddaten", 3,
           "<p>Mit einem Doppelklick auf ein Bild öffnen Sie den Zuschnitt.</p>"
           "<p><img src='/uploads/hilfe_zuschnitt_8c31f2.png'></p>")
help_entry(4, "bildqualitaet", "Was bedeutet die Qualitätsampel?", "Bilddaten", 4,
           "<p>Grün: gute Qualität. Gelb: ausreichend. Rot: die Auflösung ist für das Format zu gering.</p>")
help_entry(5, "warenkorb", "Warenkorb und Bestellung", "Bestellung", 5,
           "<p>Im Warenkorb sehen Sie alle Aufträge. Melden Sie sich an oder registrieren Sie sich als Neukunde.</p>")
help_entry(6, "zahlungsarten", "Zahlungsarten", "Bestellung", 6,
           "<p>Sie zahlen per SEPA-Lastschrift, auf Rechnung, mit PayPal oder mit Kreditkarte.</p>")
help_entry(7, "uebertragung", "Übertragung der Bilder", "SoftwareUebertragung", 7,
           "<p>Nach der Bestellung werden Ihre Bilder übertragen. Eine unterbrochene Übertragung wird beim nächsten Start fortgesetzt.</p>")
help_entry(8, "aktualisierung", "Software aktualisieren", "SoftwareUebertragung", 8,
           "<p>Neue Versionen werden beim Start angeboten.</p>")
help_entry(9, "gutscheine", "Gutscheine einlösen", "Gutscheine", 9,
           "<p>Den Gutscheincode geben Sie im letzten Schritt des Warenkorbs ein.</p>")
help_entry(10, "alter-artikel", "Alte Hinweise", "Start", 10, "<p>nicht mehr gültig</p>", aktiv=False)
write("software-hilfes.json", collection(help_items))

# ---------------------------------------------------------------- settings
media("hotline_telefon_4d1a9c.png", 48, 48, "#2e7d32", "kreise")
media("abholung_filiale_7f0b22.jpg", 480, 270, "#795548", "landschaft")
settings = {"data": {"id": 1, "attributes": {
    "Footer_Text": "* Alle Preise [mwstincl] MwSt. zzgl. Versandkosten. · Tarnwell Fotolabor · Hafenstraße 12 · 24103 Kiel",
    "Hotline_HTML": "<p><img src=\"/uploads/hotline_telefon_4d1a9c.png\"> Hotline: 0431 555 0190<br>Mo–Fr 9–18 Uhr</p>",
    "Abholung_Aktiv": True,
    "Abholung_HTML": "<p><b>Abholung in der Filiale Kiel</b><br>Hafenstraße 12, Mo–Sa 10–19 Uhr</p>"
                     "<p><img src=\"/uploads/abholung_filiale_7f0b22.jpg\"></p>",
    "Wartungsmodus": False,
    "Wartungstext": "Wegen Wartungsarbeiten sind Bestellungen am Sonntag von 2 bis 4 Uhr nicht möglich.",
    "createdAt": "2026-01-12T08:00:00.000Z", "updatedAt": "2026-11-20T09:30:00.000Z"}}, "meta": {}}
write("software-einstellung.json", settings)

# ---------------------------------------------------------------- start pictures
starts = []
starts.append(entry(1, {"Aktiv": True, "Standard": True, "Von": None, "Bis": None,
                        "Bild": media("start_standard_1a2b3c.jpg", 1200, 500, "#e0a040", "landschaft")}))
starts.append(entry(2, {"Aktiv": True, "Standard": False, "Von": "2026-12-01T00:00:00.000Z", "Bis": "2026-12-24T23:59:59.000Z",
                        "Bild": media("start_advent_4d5e6f.jpg", 1200, 500, "#a01830", "kreise")}))
starts.append(entry(3, {"Aktiv": True, "Standard": False, "Von": "2027-06-01T00:00:00.000Z", "Bis": "2027-08-31T23:59:59.000Z",
                        "Bild": media("start_sommer_7a8b9c.jpg", 1200, 500, "#30a0d0", "landschaft")}))
starts.append(entry(4, {"Aktiv": False, "Standard": False, "Von": "2026-01-01T00:00:00.000Z", "Bis": "2099-12-31T23:59:59.000Z",
                        "Bild": media("start_alt_0d0e0f.jpg", 1200, 500, "#808080", "streifen")}))
write("software-startbilds.json", collection(starts))

# ---------------------------------------------------------------- releases
rels = []
def release(i, plattform, version, date, aktiv=True, pflicht=False):
    ext = "dmg" if plattform == "mac" else "exe"
    rels.append(entry(i, {"Plattform": plattform, "Version": version, "Aktiv": aktiv, "Pflichtupdate": pflicht,
                          "Veroeffentlicht": date,
                          "Changelog_HTML": "<h3>Version %s</h3><ul><li>Schnellere Übertragung der Bilder</li>"
                                            "<li>Neue Fotogeschenke</li></ul>" % version,
                          "DownloadURL": "https://download.tarnwell.de/kalvora/KalvoraV5-%s.%s" % (version, ext),
                          "EdSignature": "sample-signature-%s-%s" % (plattform, version.replace(".", "")),
                          "MinOSVersion": "11.0" if plattform == "mac" else "10"}))
release(1, "mac", "5.2.20", "2026-09-14T10:00:00.000Z")
release(2, "mac", "5.2.21", "2026-11-02T10:00:00.000Z")
release(3, "mac", "5.3.0", "2026-12-10T10:00:00.000Z", aktiv=False)
release(4, "win", "5.2.19", "2026-08-01T10:00:00.000Z")
release(5, "win", "5.2.21", "2026-11-03T10:00:00.000Z", pflicht=True)
write("software-releases.json", collection(rels))

# ---------------------------------------------------------------- legal pages
media("impressum_logo_55aa01.png", 320, 120, "#1f4e79", "streifen")
pages = [
    entry(1, {"Titel": "datenschutz", "HTML_Seite":
        "<h1>Datenschutzerklärung</h1><p>Wir verarbeiten Ihre Daten nur, soweit es für die Ausführung Ihrer Bestellung nötig ist.</p>"
        "<h2>Verantwortlicher</h2><p>Tarnwell Fotolabor GmbH, Hafenstraße 12, 24103 Kiel</p>"
        "<h2>Ihre Rechte</h2><p>Sie haben das Recht auf Auskunft, Berichtigung und Löschung Ihrer Daten.</p>"}),
    entry(2, {"Titel": "impressum", "HTML_Seite":
        "<p><img src=\"/uploads/impressum_logo_55aa01.png\"></p><h1>Impressum</h1>"
        "<p>Tarnwell Fotolabor GmbH<br>Hafenstraße 12<br>24103 Kiel</p><p>Geschäftsführung: Jana Petersen<br>"
        "Amtsgericht Kiel HRB 4711<br>USt-IdNr. DE123456789</p>"}),
    entry(3, {"Titel": "agb", "HTML_Seite":
        "<h1>Allgemeine Geschäftsbedingungen</h1><h2>§ 1 Geltungsbereich</h2>"
        "<p>Diese Bedingungen gelten für alle Bestellungen über die Bestellsoftware.</p>"
        "<h2>§ 2 Preise</h2><p>Alle Preise enthalten die gesetzliche Mehrwertsteuer.</p>"}),
    entry(4, {"Titel": "widerruf", "HTML_Seite":
        "<h1>Widerrufsbelehrung</h1><p>Bei individuell angefertigten Fotoprodukten besteht kein Widerrufsrecht "
        "(§ 312g Abs. 2 Nr. 1 BGB).</p>"}),
]
write("dsgvos.json", collection(pages))

# ---------------------------------------------------------------- products
produkts = []
editor = []

def html_page(nr, name, text):
    return ("<h2>%s</h2><p><img src=\"img/%s_detail.png\"></p><p>%s</p>" % (name, nr, text))

# An option entry: "Tag" picks the entry again when the list is rebuilt (so
# the first, free entry is current for a new line), "TAG" matches it against
# the line's stored choice; an entry that adds nothing has no "ADD" at all.
def option_item(label, add_nr, preis, tag):
    item = {"BEZEICHNUNG": label, "Preis": preis, "Tag": tag, "TAG": tag}
    if add_nr:
        item["ADD"] = add_nr
    return item

def print_option(add_nr, label, preis, tag):
    return {"BEZEICHNUNG": "Rückseitendruck" if add_nr == "ZRS01" else label,
            "ITEMS": [option_item("ohne", None, 0, tag + "0"),
                      option_item(label, add_nr, preis, tag + "1")]}

pid = [0]
def product(nr, setting):
    pid[0] += 1
    produkts.append(entry(pid[0], {"Artikelnummer": nr, "Setting": setting}))

eid = [0]
def editor_entry(nr, attrs):
    eid[0] += 1
    a = {"ARTIKELNUMMER": nr}
    a.update(attrs)
    editor.append(entry(eid[0], a))

prints = [("A0913", "Fotoabzug 9x13", "0200"), ("A1015", "Fotoabzug 10x15", "0200"),
          ("A1318", "Fotoabzug 13x18", "0200"), ("A1521", "Fotoabzug 15x21", "0200"),
          ("A2030", "Fotoabzug 20x30", "0200"), ("A3045", "Fotoabzug 30x45", "0200"),
          ("S1010", "Fotoabzug quadratisch 10x10", "0300"), ("S1030", "Panorama-Abzug 10x30", "0300")]
for nr, name, grp in prints:
    product(nr, {"OPTIONS": [print_option("ZRS01", "mit Rückseitendruck (Dateiname und Datum)", 0.02, "RS")]})
    editor_entry(nr, {"SUBGROUP": grp, "PREV": media("prev_%s_%s.jpg" % (nr.lower(), "b1"), 600, 400, "#c08040", "landschaft"),
                      "HTML": html_page(nr, name, "Echtes Fotopapier, glänzend oder matt, in Laborqualität.")})
for nr, name in [("P4060", "Poster 40x60"), ("P5075", "Poster 50x75")]:
    product(nr, {"OPTIONS": [{"BEZEICHNUNG": "Laminierung", "ITEMS": [
        option_item("ohne Laminierung", None, 0, "LAM0"),
        option_item("Laminierung matt", "ZLAM01", 4.90, "LAM1")]}]})
    editor_entry(nr, {"SUBGROUP": "0210", "PREV": media("prev_%s_b2.jpg" % nr.lower(), 400, 600, "#4070c0", "landschaft"),
                      "HTML": html_page(nr, name, "Großformat auf Posterpapier, auf Wunsch matt laminiert.")})
for nr, name in [("SET1015", "Fotoset 10x15 im Paket"), ("SET1318", "Fotoset 13x18 im Paket")]:
    product(nr, {"INFOTEXT": "Das Set wird in einer Fotobox geliefert."})
    editor_entry(nr, {"SUBGROUP": "0400", "PREV": media("prev_%s_b3.png" % nr.lower(), 500, 500, "#70a050", "kreise"),
                      "HTML": html_page(nr, name, "Alle Abzüge eines Auftrags im gleichen Format, schön verpackt.")})
walls = [("L3040", "Leinwand 30x40 Hochformat", "0500"), ("L4030", "Leinwand 40x30 Querformat", "0500"),
         ("L6090", "Leinwand 60x90", "0500"), ("L2060", "Panorama-Leinwand 20x60", "0500"),
         ("D3020", "Alu-Dibond 30x20 Querformat", "0510"), ("D2030", "Alu-Dibond 20x30 Hochformat", "0510"),
         ("X4030", "Acrylglas 40x30", "0510")]
for nr, name, grp in walls:
    opts = [{"BEZEICHNUNG": "Aufhängung", "ITEMS": [
                option_item("ohne Aufhängung", None, 0, "AUF0"),
                option_item("mit Aufhängesystem", "ZAUF01", 3.90, "AUF1")]}]
    if nr.startswith("L"):
        opts.append({"BEZEICHNUNG": "Rahmen", "ITEMS": [
            option_item("ohne Rahmen", None, 0, "RAH0"),
            option_item("Schattenfugenrahmen schwarz", "ZRAH01", 29.90, "RAH1")]})
    product(nr, {"OPTIONS": opts})
    editor_entry(nr, {"SUBGROUP": grp, "PREV": media("prev_%s_b4.jpg" % nr.lower(), 640, 480, "#506070", "landschaft"),
                      "HTML": html_page(nr, name, "Ihr Bild als Wandbild, fertig zum Aufhängen.")})

# Gifts with print sides, zones, foreground and background pictures.
def side(name, w, h, fg, bg, zones, edit_opacity=False, landscape=True, scale=1.8, zoom=(50, 400, 100)):
    """zoom: smallest, largest and starting zoom in percent."""
    s = {"BEZEICHNUNG": name, "dpi": 200, "w": w, "h": h, "landscape": landscape, "scale": scale,
         "ZoomMin": zoom[0], "ZoomMax": zoom[1], "ZoomStart": zoom[2], "EditOpacity": edit_opacity,
         "Vordergrundbild": {"IMAGE": fg if fg else no_media(), "Height": h, "Width": w, "Top": 0, "Left": 0},
         "Hintergrundbild": {"IMAGE": bg if bg else no_media(), "Height": h, "Width": w, "Top": 0, "Left": 0},
         "ZONES": [{"Height": z[0], "Width": z[1], "Top": z[2], "Left": z[3]} for z in zones]}
    return s

def option_item(key, value, img=None, bg=None):
    return {"Key": key, "Value": value, "IMAGE": img if img else no_media(), "Hintergrundbild": bg if bg else no_media()}

product("T01", {"KURZBEZEICHNUNG": "Fototasse"})
editor_entry("T01", {
    "SUBGROUP": "GESCHENKE", "MAG": 12, "CORNER": 14, "OVERSIZE": True, "ZONESONLY": False, "CANVASBORDER": True,
    "SIDEADD": "T01S", "INFOTEXT": "Die Tasse ist spülmaschinenfest.",
    "PREV": media("prev_t01_c1.png", 800, 600, "#f0f0f0", "tasse", "#3070b0"),
    "MAINOPTION": {"BEZEICHNUNG": "Tassenart", "ERRORTEXT": "Bitte wählen Sie eine Tassenart.", "TYP": "Combo",
                   # The kinds of the mug cost the mug's price: their keys
                   # name no article (an article's price would be offered as
                   # a surcharge the cart never charges).
                   "ITEMS": [option_item("T01WEISS", "Fototasse weiß",
                                         media("opt_t01_weiss_fg.png", 800, 340, "#ffffff", "rahmen", "#d0d0d0"),
                                         media("opt_t01_weiss_bg.png", 800, 340, "#fafafa", "verlauf")),
                             option_item("T01SCHWARZ", "Fototasse schwarz",
                                         media("opt_t01_schwarz_fg.png", 800, 340, "#202020", "rahmen", "#000000"),
                                         media("opt_t01_schwarz_bg.png", 800, 340, "#303030", "verlauf"))]},
    "SIDES": [side("Vorderseite", 20, 9, media("t01_s0_vorne_fg.png", 800, 360, "#ffffff", "rahmen", "#c0c0c0"),
                   media("t01_s0_vorne_bg.png", 800, 360, "#f4f4f4", "verlauf"), [(8.0, 9.5, 0.5, 0.25)], edit_opacity=True),
              side("Rückseite", 20, 9, media("t01_s1_hinten_fg.png", 800, 360, "#ffffff", "rahmen", "#c0c0c0"),
                   media("t01_s1_hinten_bg.png", 800, 360, "#f4f4f4", "verlauf"), [(8.0, 9.5, 0.5, 10.25)])],
    "HTML": "<h2>Fototasse</h2><p><img src=\"img/T01_detail.png\"></p><p>Keramiktasse mit Ihrem Foto, 330 ml.</p>"
            "<p><img src=\"/uploads/detail_tasse_seite_6e6e01.jpg\"></p>"})
media("detail_tasse_seite_6e6e01.jpg", 600, 400, "#3070b0", "tasse", "#ffffff")
product("T02", {"KURZBEZEICHNUNG": "Zaubertasse"})
editor_entry("T02", {
    "SUBGROUP": "GESCHENKE", "SIDEADD": "T01S", "OVERSIZE": True,
    "PREV": media("prev_t02_c4.png", 800, 600, "#2a2a2a", "tasse", "#e0a040", late=True),
    "SIDES": [side("Rundum", 20, 9, media("t02_s0_rund_fg.png", 800, 360, "#101010", "rahmen", "#000000"),
                   None, [(8.0, 19.0, 0.5, 0.5)], edit_opacity=True)],
    "HTML": "<h2>Zaubertasse</h2><p><img src=\"/uploads/detail_zaubertasse_2f8c61.jpg\"></p>"
            "<p>Ihr Motiv erscheint erst mit heißem Getränk.</p>"})
media("detail_zaubertasse_2f8c61.jpg", 600, 400, "#202020", "tasse", "#e0a040", late=True)
product("K01", {"KURZBEZEICHNUNG": "Fotokissen"})
editor_entry("K01", {
    "SUBGROUP": "GESCHENKE", "SIDEADD": "K01S", "CANVASBORDER": False, "ZONESONLY": True,
    "PREV": media("prev_k01_c5.jpg", 800, 600, "#e8e0d0", "kissen", "#b8325a", late=True),
    "SIDES": [side("Vorderseite", 40, 40, None, media("k01_s0_stoff_bg.jpg", 800, 800, "#e8e0d0", "streifen"),
                   [(36, 36, 2, 2)], landscape=False, zoom=(20, 200, 35)),
              side("Rückseite", 40, 40, media("k01_s1_naht_fg.png", 800, 800, "#ffffff", "rahmen", "#a09080"),
                   media("k01_s1_stoff_bg.jpg", 800, 800, "#e8e0d0", "streifen"),
                   [(18, 36, 2, 2), (18, 36, 20, 2)], landscape=False, zoom=(20, 200, 35))],
    "HTML": "<h2>Fotokissen 40x40</h2><p><img src=\"/uploads/detail_kissen_b31e70.jpg\"></p>"
            "<p>Weiches Kissen, beidseitig bedruckbar.</p>"})
media("detail_kissen_b31e70.jpg", 600, 400, "#e8e0d0", "kissen", "#a09080", late=True)
product("M01", {"KURZBEZEICHNUNG": "Mauspad"})
editor_entry("M01", {
    "SUBGROUP": "GESCHENKE", "MAG": 10,
    "PREV": media("prev_m01_c6.jpg", 600, 500, "#d8d2c4", "mauspad", "#2f6fa8"),
    "SIDES": [side("Motiv", 23, 19, media("m01_s0_rand_fg.png", 920, 760, "#ffffff", "rahmen", "#303030"),
                   None, [(17, 21, 1, 1)], zoom=(40, 300, 80))],
    "HTML": "<h2>Mauspad 23x19</h2><p><img src=\"img/M01_detail.png\"></p><p>Rutschfeste Unterseite.</p>"})

# Photo books and parents' albums.
books = [("FB3020", "Fotobuch 30x20 Querformat", "3020", 800, 533),
         ("FB2030", "Fotobuch 20x30 Hochformat", "2030", 533, 800),
         ("FB2121", "Fotobuch 21x21 Quadrat", "2121", 700, 700)]
for nr, name, fmt, w, h in books:
    product(nr, {
        "SUBOPTION": {"BEZEICHNUNG": "Papier", "TYP": "Combo", "DEFAULTITEM": "FBP170",
                      "ITEMS": {"FBP170": "Standardpapier 170 g/m²", "FBP250": "Premiumpapier 250 g/m²"}},
        "MINPAGES": 16, "MAXPAGES": 100,
        "FBE%sH_MINPAGES" % fmt: 24, "FBE%sH_MAXPAGES" % fmt: 100,
        "FBE%sS_MINPAGES" % fmt: 16, "FBE%sS_MAXPAGES" % fmt: 60,
        # The photo-book page takes its page limits from the chosen paper.
        "FBP170_MINPAGES": 16, "FBP170_MAXPAGES": 100,
        "FBP250_MINPAGES": 16, "FBP250_MAXPAGES": 60,
        "ELTERNALBUM": "BB15-%s" % fmt})
    editor_entry(nr, {
        "SUBGROUP": "FOTOBUCH", "INCPAGES": 16, "DEFAULTARTIKEL": "FBS%s" % fmt,
        "ARTIKELFILTER": "FBS%s,FBS%sP" % (fmt, fmt),
        "PREV": media("prev_%s_d%s.jpg" % (nr.lower(), fmt), w, h, "#5a4a8a", "buch", "#e0d8c0"),
        "MAINOPTION": {"BEZEICHNUNG": "Einband", "ERRORTEXT": "Bitte wählen Sie einen Einband.", "TYP": "Combo",
                       "ITEMS": [option_item("FBE%sH" % fmt, "Hardcover"), option_item("FBE%sS" % fmt, "Softcover")]},
        "HTML": "<h2>%s</h2><p><img src=\"img/%s_detail.png\"></p><p>16 Seiten inklusive, bis zu 100 Seiten. "
                "Hardcover oder Softcover, Standard- oder Premiumpapier.</p>" % (name, nr)})
    album = "BB15-%s" % fmt
    product(album, {"PAIRING": {"FBS%s" % fmt: "EAS%s" % fmt, "FBS%sP" % fmt: "EAS%sP" % fmt}})
    editor_entry(album, {"SUBGROUP": "ELTERNALBUM", "INCPAGES": 16, "DEFAULTARTIKEL": "EAS%s" % fmt,
                         "PREV": media("prev_bb15_%s.jpg" % fmt, w // 2, h // 2, "#8a7a5a", "buch", "#f0e8d0")})

write("software-produkts.json", collection(produkts))
write("editor-produktsettings.json", collection(editor))
write("uploads.json", {"uploads": uploads})
print("wrote %d menu entries, %d help articles, %d products, %d uploads" % (len(menu), len(help_items), len(editor), len(uploads)))
