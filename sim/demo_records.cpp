/*
 * Fills a RecordStore with one repeatable set of vendors, contacts, items and cost centers.
 * SeedDemoRecords empties the store, has DefineDemoDictionary describe the files and fields, then
 * adds the entries. Cost centers go in before vendors and vendors before items, so the numbers
 * held by pointer fields name entries already there. The scattered values come from one seed
 * passed through Next, so adding, removing or moving a draw changes the values made after it.
 */
#include "sim/demo_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "sim/record_store.h"

namespace kestrine::sim {
namespace {

DDField Text(const char* file, const char* field, const char* name, int minLength, int maxLength,
             bool required, const char* help, const char* longHelp = "") {
    DDField f;
    f.File = file;
    f.Field = field;
    f.Name = name;
    f.Type = 'F';
    f.MinLength = minLength;
    f.MaxLength = maxLength;
    f.Required = required;
    f.Help = help;
    f.LongHelp = longHelp;
    return f;
}

// Leaves Required, the number limits, Codes and PointerFile at DDField's defaults; the caller sets
// what the type needs before PutField, such as Codes for S or PointerFile for P.
DDField Typed(const char* file, const char* field, const char* name, char type, const char* help,
              const char* longHelp = "") {
    DDField f;
    f.File = file;
    f.Field = field;
    f.Name = name;
    f.Type = type;
    f.Help = help;
    f.LongHelp = longHelp;
    return f;
}

// Vendor names join one word from each of three lists: 20 times 15 times 10 gives 3000
// combinations, just as many as kDemoVendors. A larger kDemoVendors needs longer lists, because
// the loops end when the combinations run out while items would still point at numbers up to
// kDemoVendors.
const char* const kFirst[] = {"ACME",     "BOLT",     "CASCADE",  "DELTA",     "EVERGREEN",
                              "FRONTIER", "GRANITE",  "HARBOR",   "IRONWOOD",  "JUNIPER",
                              "KEYSTONE", "LAKESIDE", "MERIDIAN", "NORTHSTAR", "OLYMPIC",
                              "PINNACLE", "QUARTZ",   "RAINIER",  "SUMMIT",    "TIMBERLINE"};
const char* const kSecond[] = {"MEDICAL", "SURGICAL", "OFFICE",   "LAB",        "DENTAL",
                               "OPTICAL", "PHARMA",   "SAFETY",   "JANITORIAL", "FOOD",
                               "LINEN",   "OXYGEN",   "PRINTING", "IMAGING",    "ORTHOPEDIC"};
const char* const kThird[] = {"SUPPLY",  "WORKS",    "DISTRIBUTORS", "SERVICES", "PRODUCTS",
                              "TRADING", "PARTNERS", "WHOLESALE",    "GROUP",    "COMPANY"};
// Runs parallel to kStates: index 4 gives BOISE and ID. A city added here needs its state at the
// same position there, and the remainder of 12 in SeedDemoRecords must follow the new length.
const char* const kCities[] = {"SEATTLE", "SPOKANE", "TACOMA",     "PORTLAND", "BOISE",  "EUGENE",
                               "RENO",    "HELENA",  "SACRAMENTO", "OLYMPIA",  "YAKIMA", "BEND"};
const char* const kStates[] = {"WA", "WA", "WA", "OR", "ID", "OR",
                               "NV", "MT", "CA", "WA", "WA", "OR"};
const char* const kUnits[] = {"EA", "BX", "CS", "PK"};
const char* const kItemWords[] = {"GLOVES, EXAM, NITRILE", "GAUZE PAD 4X4",    "SYRINGE 10ML",
                                  "PAPER, COPY, LETTER",   "TONER CARTRIDGE",  "BANDAGE, ELASTIC",
                                  "MASK, SURGICAL",        "CATHETER, IV 20G", "SWAB, ALCOHOL",
                                  "TAPE, MEDICAL 1IN"};
const char* const kContacts[] = {"JORDAN LEE", "SAM PATEL",    "ALEX KIM",
                                 "RILEY CHEN", "CASEY MORGAN", "TAYLOR BROOKS"};

// A fixed sequence that looks scattered (a linear congruential step).
std::uint32_t Next(std::uint32_t& seed) {
    // Unsigned arithmetic wraps at 2^32, which serves as the modulus. The low bits of such a
    // sequence repeat after few steps (the lowest just alternates), so the shift drops eight of
    // them before callers take a remainder.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

}  // namespace

void DefineDemoDictionary(RecordStore& store) {
    store.PutFile({kVendorFile, "VENDOR", "", "", "1,2"});
    // A subfile names its parent file and the parent's field that holds it: "20" must stay the
    // number of the vendors' M field CONTACT put further down.
    store.PutFile({kContactFile, "CONTACT", kVendorFile, "20", "1"});
    store.PutFile({kItemFile, "ITEM", "", "", "1"});
    store.PutFile({kCostCenterFile, "COST CENTER", "", "", "1"});

    store.PutField(Text(kVendorFile, ".01", "NAME", 3, 30, true,
                        "Answer with the vendor's name, 3 to 30 characters.",
                        "The vendor's name as it appears on purchase orders.\n"
                        "Use capital letters; do not begin with a number or punctuation."));
    store.PutField(Text(kVendorFile, "1", "CITY", 2, 30, false,
                        "Answer with the city of the vendor's ordering address."));
    DDField state = Typed(kVendorFile, "2", "STATE", 'S',
                          "Choose the state of the vendor's address: WA, OR, ID, CA, MT or NV.");
    // Pairs of stored code and full name. The seed stores the code, so each value in kStates must
    // appear here.
    state.Codes = "WA:WASHINGTON;OR:OREGON;ID:IDAHO;CA:CALIFORNIA;MT:MONTANA;NV:NEVADA";
    store.PutField(state);
    store.PutField(Text(kVendorFile, "3", "ZIP CODE", 5, 10, false,
                        "Answer with the 5-digit or ZIP+4 code of the vendor's address."));
    store.PutField(Text(kVendorFile, "4", "PHONE", 7, 20, false,
                        "Answer with the vendor's order desk telephone number."));
    DDField status = Typed(kVendorFile, "5", "STATUS", 'S',
                           "Choose ACTIVE for a vendor orders may go to, else INACTIVE.");
    status.Codes = "A:ACTIVE;I:INACTIVE";
    status.Required = true;
    store.PutField(status);
    DDField discount = Typed(kVendorFile, "6", "DISCOUNT PERCENT", 'N',
                             "Answer with a number from 0 to 50, at most 2 decimal places.");
    // The seeded discounts, whole numbers from 0 to 19, lie inside these limits.
    discount.Minimum = 0;
    discount.Maximum = 50;
    discount.Decimals = 2;
    store.PutField(discount);
    store.PutField(Typed(kVendorFile, "7", "DATE ESTABLISHED", 'D',
                         "Answer with a date, such as 4/5/2021 or APR 5, 2021."));
    DDField cost = Typed(kVendorFile, "8", "COST CENTER", 'P',
                         "Answer with the name of the cost center that pays this vendor.");
    cost.PointerFile = kCostCenterFile;
    store.PutField(cost);
    store.PutField(Typed(kVendorFile, "9", "NOTES", 'W', "Free text about the vendor."));
    store.PutField(Typed(kVendorFile, "20", "CONTACT", 'M', "The vendor's contacts."));
    // B covers the .01 field in all four files. C covers field 1: the city here, the stock number
    // for items, the code for cost centers; contacts have no C.
    store.PutIndex(kVendorFile, "B", ".01");
    store.PutIndex(kVendorFile, "C", "1");

    store.PutField(
        Text(kContactFile, ".01", "NAME", 3, 30, true, "Answer with the contact's name."));
    store.PutField(Text(kContactFile, "1", "TITLE", 2, 30, false, "The contact's job title."));
    store.PutField(
        Text(kContactFile, "2", "PHONE", 7, 20, false, "The contact's telephone number."));
    store.PutIndex(kContactFile, "B", ".01");

    store.PutField(Text(kItemFile, ".01", "DESCRIPTION", 3, 60, true,
                        "Answer with a short description of the item, 3 to 60 characters."));
    store.PutField(Text(kItemFile, "1", "STOCK NUMBER", 4, 15, false,
                        "The vendor's stock number for the item."));
    DDField unit = Typed(kItemFile, "2", "UNIT OF PURCHASE", 'S', "How the item is bought.");
    // These codes match kUnits; a unit added there needs its pair here.
    unit.Codes = "EA:EACH;BX:BOX;CS:CASE;PK:PACKAGE";
    unit.Required = true;
    store.PutField(unit);
    DDField price = Typed(kItemFile, "3", "UNIT PRICE", 'N',
                          "Answer with the price of one unit, 0 to 99999.99.");
    price.Maximum = 99999.99;
    price.Decimals = 2;
    store.PutField(price);
    DDField vendor = Typed(kItemFile, "4", "VENDOR", 'P', "The vendor the item is bought from.");
    vendor.PointerFile = kVendorFile;
    vendor.Required = true;
    store.PutField(vendor);
    store.PutIndex(kItemFile, "B", ".01");
    store.PutIndex(kItemFile, "C", "1");

    store.PutField(
        Text(kCostCenterFile, ".01", "NAME", 3, 40, true, "Answer with the cost center's name."));
    store.PutField(Text(kCostCenterFile, "1", "CODE", 4, 8, true,
                        "The cost center's code, 4 to 8 characters."));
    store.PutIndex(kCostCenterFile, "B", ".01");
    store.PutIndex(kCostCenterFile, "C", "1");
}

// The old set is gone after Clear, so the caller's transaction has to span the whole call for a
// failure midway to be undone.
void SeedDemoRecords(RecordStore& store) {
    store.Clear();
    DefineDemoDictionary(store);

    const char* const centers[][2] = {
        {"SUPPLY PROCESSING AND DISTRIBUTION", "8230"},
        {"PHARMACY SERVICE", "8310"},
        {"LABORATORY SERVICE", "8410"},
        {"NURSING SERVICE", "8510"},
        {"ENGINEERING SERVICE", "8610"},
        {"DENTAL SERVICE", "8710"},
        {"ENVIRONMENTAL MANAGEMENT", "8810"},
        {"IMAGING SERVICE", "8910"},
    };
    // Incremented before use, so the eight centers get the numbers 1 to 8, the range vendors draw
    // from for field 8.
    std::int64_t ien = 0;
    for (const auto& center : centers) {
        const EntryName entry{++ien, ""};
        store.AddEntry(kCostCenterFile, entry);
        store.SetValue(kCostCenterFile, entry, ".01", center[0]);
        store.SetValue(kCostCenterFile, entry, "1", center[1]);
    }

    std::uint32_t seed = 440;
    int made = 0;
    // The first word changes fastest: vendor 1 is ACME MEDICAL SUPPLY, vendor 2 BOLT MEDICAL
    // SUPPLY and vendor 21 ACME SURGICAL SUPPLY.
    for (const char* third : kThird) {
        for (const char* second : kSecond) {
            for (const char* first : kFirst) {
                if (made == kDemoVendors) {
                    break;
                }
                const EntryName entry{++made, ""};
                // One draw picks both city and state, so the two agree.
                const std::uint32_t city = Next(seed) % 12;
                store.AddEntry(kVendorFile, entry);
                store.SetValue(kVendorFile, entry, ".01",
                               std::string(first) + " " + second + " " + third);
                store.SetValue(kVendorFile, entry, "1", kCities[city]);
                store.SetValue(kVendorFile, entry, "2", kStates[city]);
                // 97000 to 99999, so five digits come out without padding.
                store.SetValue(kVendorFile, entry, "3", std::to_string(97000 + Next(seed) % 3000));
                store.SetValue(kVendorFile, entry, "4",
                               "(206) 555-" + std::to_string(1000 + Next(seed) % 9000));
                store.SetValue(kVendorFile, entry, "5", Next(seed) % 10 == 0 ? "I" : "A");
                // Every third vendor gets a discount and every fifth gets notes, so the set also
                // holds entries without these optional fields. The discount is drawn inside the
                // branch, so changing the 3 shifts later values too.
                if (made % 3 == 0) {
                    store.SetValue(kVendorFile, entry, "6", std::to_string(Next(seed) % 20));
                }
                const int year = 1985 + static_cast<int>(Next(seed) % 36);
                // Seven digits and the closing zero fill the buffer exactly. The year is counted
                // from 1700, so 5 April 1990 becomes 2900405. Days stop at 28 so that the date
                // exists in every month.
                char date[8];
                std::snprintf(date, sizeof date, "%03d%02d%02d", year - 1700,
                              1 + static_cast<int>(Next(seed) % 12),
                              1 + static_cast<int>(Next(seed) % 28));
                store.SetValue(kVendorFile, entry, "7", date);
                // The remainder follows the length of centers, so a center added there can be
                // drawn without a change here.
                store.SetValue(
                    kVendorFile, entry, "8",
                    std::to_string(1 + Next(seed) % (sizeof centers / sizeof centers[0])));
                if (made % 5 == 0) {
                    store.SetValue(kVendorFile, entry, "9",
                                   "Deliveries at the loading dock, north side.\nNet 30 days.");
                }
                // One or two contacts; n is drawn once before the loop, so testing it uses up no
                // further draws.
                for (std::uint32_t c = 0, n = 1 + Next(seed) % 2; c < n; ++c) {
                    // Contact numbers start at 1 again under each vendor; the vendor's IENS ties
                    // the contact to its parent.
                    const EntryName contact{static_cast<std::int64_t>(c + 1), entry.IENS()};
                    store.AddEntry(kContactFile, contact);
                    store.SetValue(kContactFile, contact, ".01", kContacts[Next(seed) % 6]);
                    store.SetValue(kContactFile, contact, "1",
                                   c == 0 ? "ORDER DESK" : "ACCOUNTS RECEIVABLE");
                }
            }
        }
    }
    // Comes after the loops because the vendor must exist by then.
    store.SetLockedBy(kVendorFile, {kLockedVendor, ""}, "CLERK,PURCHASING");

    // The ten descriptions each serve 40 items, and the number keeps them apart: item 11 is
    // GLOVES, EXAM, NITRILE #11.
    for (int i = 1; i <= 400; ++i) {
        const EntryName entry{i, ""};
        store.AddEntry(kItemFile, entry);
        store.SetValue(kItemFile, entry, ".01",
                       std::string(kItemWords[(i - 1) % 10]) + " #" + std::to_string(i));
        // The prefix and five digits make 8 characters, inside the field's 4 to 15. The number is
        // drawn, not counted, so two items may share one.
        store.SetValue(kItemFile, entry, "1", "SN-" + std::to_string(10000 + Next(seed) % 90000));
        store.SetValue(kItemFile, entry, "2", kUnits[Next(seed) % 4]);
        // Cents start at 10 because nothing pads them: 4 cents would print as 12.4, not 12.04.
        // Prices run from 1.10 to 500.99.
        store.SetValue(
            kItemFile, entry, "3",
            std::to_string(1 + Next(seed) % 500) + "." + std::to_string(10 + Next(seed) % 90));
        // Relies on the vendors being numbered 1 to kDemoVendors without gaps.
        store.SetValue(kItemFile, entry, "4", std::to_string(1 + Next(seed) % kDemoVendors));
    }
}

}  // namespace kestrine::sim
