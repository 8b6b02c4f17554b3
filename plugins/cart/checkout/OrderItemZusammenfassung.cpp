/*
 * Fills the row's labels and stripe colour once, at construction; later changes to the public
 * record do not reach the screen.
 */
#include "OrderItemZusammenfassung.h"

#include "ui_OrderItemZusammenfassung.h"

#include <QGuiApplication>
#include <QPalette>

OrderItemZusammenfassung::OrderItemZusammenfassung(QWidget* parent, ZusammenfassungOrderStruct record)
    : QWidget(parent)
    , ui(new Ui::OrderItemZusammenfassung)
    , zusammenfassung(record)
{
    ui->setupUi(this);

    const QPalette application = QGuiApplication::palette();
    const QColor alternate = application.color(QPalette::AlternateBase);
    const QColor base = application.color(QPalette::Base);
    QPalette own = palette();
    // The low bit picks the stripe: rows 0 and 2 get the alternate colour, row 1 the base.
    own.setBrush(QPalette::All, QPalette::Window, QBrush((zusammenfassung.Zeile & 1) ? base : alternate));
    // Without this Qt would not paint the Window brush of a child widget.
    setAutoFillBackground(true);
    setPalette(own);

    ui->lbArtName->setText(zusammenfassung.ArtName);
    ui->lbMenge->setText(zusammenfassung.Menge);
    ui->lbEinzelpreis->setText(zusammenfassung.Einzelpreis);
    ui->lbRabatt->setText(zusammenfassung.Rabatt);
    ui->lbGesamtpreis->setText(zusammenfassung.Gesamtpreis);
}

OrderItemZusammenfassung::~OrderItemZusammenfassung()
{
    // Frees only the pointer holder; the labels are child widgets, which QWidget's destructor
    // deletes.
    delete ui;
}
