#!/usr/bin/python3
"""Stores or reads one password of the session bus's Secret Service, written
from the Secret Service D-Bus protocol (plain transfer, no encryption: the
tests run it only against the private keyring of tests/common/with_keyring.sh).
It never imports client code; the items carry the attributes a libsecret
schema gives them: the schema's name as "xdg:schema", then kind and account.

Usage:
  secret_item.py lookup <schema> <kind> <account>
      prints "SECRET <hex>" for the first unlocked item with these
      attributes, "NONE" when there is none
  secret_item.py store <schema> <kind> <account> <secret-hex>
      creates (or replaces) the item in the default collection, prints "STORED"
Exit status 0 when the service answered, 1 otherwise (with the reason on
standard error).
"""

import sys

import dbus

BUS_NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
DEFAULT_COLLECTION = "/org/freedesktop/secrets/aliases/default"
SERVICE = "org.freedesktop.Secret.Service"
ITEM = "org.freedesktop.Secret.Item"
COLLECTION = "org.freedesktop.Secret.Collection"


def attributes(schema, kind, account):
    return dbus.Dictionary({"xdg:schema": schema, "kind": kind, "account": account},
                           signature="ss")


def main(argv):
    if len(argv) < 5 or argv[1] not in ("lookup", "store") or (argv[1] == "store") != (len(argv) == 6):
        sys.stderr.write(__doc__)
        return 2
    op, schema, kind, account = argv[1:5]
    bus = dbus.SessionBus()
    service = dbus.Interface(bus.get_object(BUS_NAME, SERVICE_PATH), SERVICE)
    # "plain": the secret travels as it is, inside this private bus.
    _, session = service.OpenSession("plain", dbus.String("", variant_level=1))
    attrs = attributes(schema, kind, account)
    if op == "lookup":
        unlocked, _ = service.SearchItems(attrs)
        if not unlocked:
            print("NONE")
            return 0
        item = dbus.Interface(bus.get_object(BUS_NAME, unlocked[0]), ITEM)
        _, _, value, _ = item.GetSecret(session)
        print("SECRET " + bytes(bytearray(value)).hex())
        return 0
    value = bytes.fromhex(argv[5])
    collection = dbus.Interface(bus.get_object(BUS_NAME, DEFAULT_COLLECTION), COLLECTION)
    properties = {
        ITEM + ".Label": dbus.String("test item " + account),
        ITEM + ".Attributes": attrs,
    }
    secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(value), "text/plain"),
                         signature="oayays")
    _, prompt = collection.CreateItem(properties, secret, True)
    if prompt != "/":
        sys.stderr.write("the keyring asked for a prompt: it is locked\n")
        return 1
    print("STORED")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except dbus.DBusException as e:
        sys.stderr.write("secret service: %s\n" % e)
        sys.exit(1)
