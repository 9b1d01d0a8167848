#pragma once

#include <QDate>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>

#include "sim/order_store.h"
#include "tests/app/display_fixture.h"
#include "tests/support/sim_orders.h"

namespace kestrine::test {

// The detail display, shown with English dates, over three orders of July 2018 from three
// vendors ("Zeta Supply", "Acme", "Midway", in date order).
class TJulyOrdersDisplay : protected TSignedOnDisplay {
  protected:
    TJulyOrdersDisplay() : TSignedOnDisplay(Seed) {
        Window->SetDateLocale(TDateLocale::English());
        ShowWindow();
    }

    static void Seed(RunningSim& sim) {
        sim::OrderStore store(sim->Database());
        store.Clear();
        sim::OrderStore::Writer w = store.NewWriter();
        w.PutOrder(SampleOrder(21, 20180701, "Zeta Supply", 2));
        w.PutOrder(SampleOrder(22, 20180715, "Acme", 0));
        w.PutOrder(SampleOrder(23, 20180730, "Midway", 1));
    }

    // Display over the whole of July 2018.
    void DisplayJuly() {
        Window->dtpkrBegDate->setDate(QDate(2018, 7, 1));
        Window->dtpkrEndDate->setDate(QDate(2018, 7, 31));
        QTest::mouseClick(Window->btnDisplay, Qt::LeftButton);
    }
};

}  // namespace kestrine::test
