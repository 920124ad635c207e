update tmpPrint set field1 = 'äüßöÜÄ' where cID = '1'
