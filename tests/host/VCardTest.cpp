/*
 * Parses in-memory vCard text with host::parseVCards and compares the Contact entries that come
 * back. A card gives one entry for each of its numbers, with the card's names and company repeated
 * in it, and a card without a number still gives one entry whose hasPhone is false. The last test
 * covers input that yields no contacts and a file that can't be opened.
 */
#include "host/VCard.h"

#include <gtest/gtest.h>

namespace {

using host::Contact;

TEST(VCardTest, OneEntryPerNumberWithTheCardsNames)
{
    // The four TEL lines write the type as a TYPE= list, as a quoted lower-case value behind an
    // "item1." prefix, as a bare WORK and not at all, which gives phoneType 0, 1, 2 and 3 in that
    // order. In ORG the escaped comma stays in the company name, while the plain semicolon ends
    // it, so "Sales" is left out.
    std::vector<Contact> contacts = host::parseVCards("BEGIN:VCARD\r\n"
                                                      "VERSION:3.0\r\n"
                                                      "N:Smith;John;Quincy;Dr.;\r\n"
                                                      "FN:Dr. John Q. Smith\r\n"
                                                      "ORG:Acme\\, Inc.;Sales\r\n"
                                                      "TEL;TYPE=CELL,VOICE:+1 555 0100\r\n"
                                                      "item1.TEL;type=\"home\":555-0101\r\n"
                                                      "TEL;WORK:555-0102\r\n"
                                                      "TEL:555-0103\r\n"
                                                      "END:VCARD\r\n");
    // An assertion that stops the test, because the indexes up to 3 below would otherwise read
    // past the end.
    ASSERT_EQ(contacts.size(), 4u);
    for (const Contact& contact : contacts) {
        EXPECT_EQ(contact.firstName, "John");
        EXPECT_EQ(contact.middleName, "Quincy");
        EXPECT_EQ(contact.lastName, "Smith");
        EXPECT_EQ(contact.company, "Acme, Inc.");
        EXPECT_TRUE(contact.hasPhone);
    }
    EXPECT_EQ(contacts[0].phone, "+1 555 0100");
    EXPECT_EQ(contacts[0].phoneType, 0);
    EXPECT_EQ(contacts[1].phoneType, 1);
    EXPECT_EQ(contacts[2].phoneType, 2);
    EXPECT_EQ(contacts[3].phoneType, 3);
}

TEST(VCardTest, FoldedLinesEscapesAndCardsWithoutNumbersOrEnd)
{
    // A line that starts with a space or tab continues the one before it, without that character.
    // The N line between the cards belongs to none and is ignored. The last BEGIN ends the card
    // still open, and the end of the text ends the last one, so three entries result.
    std::vector<Contact> contacts = host::parseVCards("begin:vcard\n"
                                                      "FN:Anna\n"
                                                      " Maria\n"
                                                      "TEL;CELL:tel:+49\n"
                                                      "\t123\n"
                                                      "end:vcard\n"
                                                      "N:Outside;Card\n"
                                                      "BEGIN:VCARD\n"
                                                      "N:O\\;Brien;Se\xC3\xA1n\n"
                                                      "BEGIN:VCARD\n"
                                                      "N:;Last\n");
    ASSERT_EQ(contacts.size(), 3u);
    // Without N the formatted name stands for the first name.
    EXPECT_EQ(contacts[0].firstName, "AnnaMaria");
    // The "tel:" prefix is dropped and the folded rest is joined on: "+49" and "123".
    EXPECT_EQ(contacts[0].phone, "+49123");
    EXPECT_EQ(contacts[0].phoneType, 0);
    EXPECT_EQ(contacts[1].lastName, "O;Brien");
    EXPECT_EQ(contacts[1].firstName, "Se\xC3\xA1n");
    EXPECT_FALSE(contacts[1].hasPhone);
    // The family name before the semicolon is empty, so only the first name is filled.
    EXPECT_EQ(contacts[2].firstName, "Last");
    EXPECT_TRUE(contacts[2].lastName.empty());
}

TEST(VCardTest, NothingFromTextWithoutCards)
{
    EXPECT_TRUE(host::parseVCards("").empty());
    EXPECT_TRUE(host::parseVCards("N:Smith;John\nTEL:1\n").empty());
    std::vector<Contact> contacts;
    std::string error;
    EXPECT_FALSE(host::loadVCardFile("/nonexistent/contacts.vcf", contacts, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}
