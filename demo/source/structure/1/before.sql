delete from tmpPrint where cID = '1'
GO
insert into tmpPrint (cID) values ('1')
